# Warnings for our own code only; JUCE's sources are compiled without them.
add_library(corvella_warnings INTERFACE)
add_library(corvella::warnings ALIAS corvella_warnings)
target_compile_options(corvella_warnings INTERFACE
  -Wall -Wextra -Wshadow -Wnon-virtual-dtor -Woverloaded-virtual -Wno-unused-parameter
  $<$<BOOL:${CORVELLA_WERROR}>:-Werror>)
