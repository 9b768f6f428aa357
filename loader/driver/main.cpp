#include "loader/driver/driver.h"

int main(int argc, char** argv) { return loader::LoaderMain(argc, argv); }
