// The yardstick of the start-up benchmark: a program that does nothing, linked with
// the libraries that a headless run of the programs loads.
int main() {
    return 0;
}
