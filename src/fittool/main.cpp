// quillmere-fit: the data tool's command line (being built).
int main() { return 0; }
