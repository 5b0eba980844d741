// The quorvel program: reads the machine settings, builds the machine, runs the door.
int main() { return 0; }
