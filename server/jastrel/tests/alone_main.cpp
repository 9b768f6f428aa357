// A program that links one library of the SQL layer whole, with only the
// libraries below it: it links when the library asks nothing of a layer
// above it by name.
int main() { return 0; }
