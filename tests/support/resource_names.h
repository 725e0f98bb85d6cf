// Resource ids by name in the answer and transcript texts of C++ tests: "click {kIdInstall}"_ids
// is "click 1050". A name in braces is one of resources/resource_ids.h, or IDOK or IDCANCEL;
// any other name in braces ends the test with an exception that names it. Answer files on
// disk stay plain text with the numbers, as a user writes them.
#pragma once

#include <cstddef>
#include <string>

std::string operator""_ids(const char* text, size_t size);
