#pragma once
// Where the tests find the checkout and the build tree. The two paths live in
// one generated source file (build_paths.cpp.in), not in compiler definitions
// of every test file, so that a checkout in another folder compiles the same
// objects and finds them in the compiler cache.
#include <filesystem>

namespace norvane::testing {

// The checkout's top folder (the one with CMakeLists.txt, data/, fuzz/).
std::filesystem::path SourceDir();
// The build tree's top folder (programs under src/, screenshots/).
std::filesystem::path BinaryDir();

}  // namespace norvane::testing
