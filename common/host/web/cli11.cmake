# CLI11 for the WebAssembly build. It is headers only, but the host's package names
# the host's whole include folder, which must not reach a compiler for another target:
# the page's build gets a folder of CLI11's headers alone.
find_path(MODE13_CLI11_INCLUDE CLI/CLI.hpp PATHS /usr/include NO_CMAKE_FIND_ROOT_PATH REQUIRED)
file(COPY ${MODE13_CLI11_INCLUDE}/CLI DESTINATION ${CMAKE_BINARY_DIR}/cli11)
add_library(CLI11::CLI11 INTERFACE IMPORTED)
target_include_directories(CLI11::CLI11 SYSTEM INTERFACE ${CMAKE_BINARY_DIR}/cli11)
