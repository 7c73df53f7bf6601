// The browser build's entry. The shell's main is built under another name
// (web/CMakeLists.txt) and called from here, and its status handed to exit():
// when the message loop has waited for the browser, main returns to no caller
// that would end the run, and the page would never learn the status.
#include <cstdlib>

int showplayer_main(int argc, char** argv);

int main(int argc, char** argv) { std::exit(showplayer_main(argc, argv)); }
