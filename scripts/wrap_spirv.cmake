# Wraps glslc's numeric SPIR-V output into a header with a constexpr array.
file(READ ${INC} words)
file(WRITE ${OUT} "#pragma once\n#include <cstdint>\ninline constexpr std::uint32_t ${IDENT}[] = {\n${words}};\n")
