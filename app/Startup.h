#pragma once

namespace lumenfold {

class SingleInstance;
class TMainForm;

// Lets a first instance's main window take the files that later starts hand over.
void connectHandOff(SingleInstance& instance, TMainForm& form);

// The whole program: answers --help and --version without a window, applies the single-instance
// rule (a second start hands its file to the running instance and ends), and otherwise runs the
// main window until it closes. Returns the exit code.
int runLumenfold(int argc, char** argv);

} // namespace lumenfold
