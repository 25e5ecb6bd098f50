// velkPlayerFull: the test player. Its own file carries the test it plays.
#include "gui/app/Startup.h"

int main(int argc, char** argv) { return velk::PlayerMain(argc, argv); }
