// Entry point; replaced by the real shell.
int main() { return 0; }
