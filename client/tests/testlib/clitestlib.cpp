// A small library that the loader tests open by its several names.
extern "C" int CorvaneTestAnswer() { return 42; }
