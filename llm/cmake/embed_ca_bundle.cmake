# cmake -DINPUT=<pem bundle> -DOUTPUT=<source> -P embed_ca_bundle.cmake
# Writes the bundle as a byte array: a string literal of this size would go
# past what -Wpedantic lets a literal hold.
file(READ "${INPUT}" bytes HEX)
string(LENGTH "${bytes}" hex_length)
if(hex_length EQUAL 0)
  message(FATAL_ERROR "The certificate bundle ${INPUT} is empty")
endif()
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," array "${bytes}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){32})" "\\1\n" array "${array}")
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${INPUT} when the program was built. Do not edit.\n"
  "#include <cstddef>\n\n"
  "namespace vantrel::http::detail {\n"
  "extern const unsigned char embedded_roots[];\n"
  "extern const std::size_t embedded_roots_size;\n"
  "const unsigned char embedded_roots[] = {\n${array}\n};\n"
  "const std::size_t embedded_roots_size = ${size};\n"
  "}  // namespace vantrel::http::detail\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
