# One interface target carries the project's warning and sanitizer flags;
# every target of ours links it, third-party headers come in as SYSTEM.
add_library(vantrel_options INTERFACE)
add_library(vantrel::options ALIAS vantrel_options)

target_compile_options(vantrel_options INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wsign-conversion -Wold-style-cast
  -Wnon-virtual-dtor -Woverloaded-virtual -Wimplicit-fallthrough
  # Records are built with designated initializers that leave the other
  # fields at their member defaults on purpose.
  -Wno-missing-field-initializers
  # g++ 12 reports std::string concatenation at -O2 and above as overlapping
  # memcpy (GCC bug 105329), a false positive in the standard library.
  $<$<AND:$<CXX_COMPILER_ID:GNU>,$<VERSION_LESS:$<CXX_COMPILER_VERSION>,13>>:-Wno-restrict>
  $<$<BOOL:${VANTREL_WERROR}>:-Werror>)

if(VANTREL_SANITIZE)
  target_compile_options(vantrel_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(vantrel_options INTERFACE -fsanitize=address,undefined)
endif()
