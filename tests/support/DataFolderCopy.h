#pragma once

#include <string>

namespace test {

// Tests never touch the build's data folder. A test program starts itself again from a temporary
// folder that holds a link to its executable in bin/ and a copy of the build's data folder, without
// presets.xml, in Resources/: the data folder the instrument finds beside its executable ("../Resources/",
// also the default data path) is then that copy, for the real `setup` as for everything else.
// Returns in the restarted process; ends the program with a message when the copy cannot be made.
// After every test the copy is put back as it was made if the test changed anything in it.
// CTest starts the tests through run-beside-a-data-copy, which makes the copy without a restart.
void runBesideACopyOfTheDataFolder(char** argv);

// The copy's data folder, with a trailing slash.
std::string dataFolderCopy();

}  // namespace test
