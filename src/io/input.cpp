// input reader
