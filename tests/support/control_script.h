// Loads a control file text into the program's script record (as start-up would).
#pragma once

#include <string>

void LoadScriptText(const std::string& text);
// "#" + the eight checksum digits + body: a control file whose checksum is right.
std::string SignedControlFile(const std::string& body);
