# The graphics layer: colour spaces with the image colour map, functions, and
# shadings with patterns, each parsed from one hostile PDF object.
kompax_fuzz_target(fuzz_colorspace ${CMAKE_CURRENT_SOURCE_DIR}/ColorSpaceFuzz.cpp
                   DEPS kompax_pdfgraphics)
kompax_fuzz_target(fuzz_function ${CMAKE_CURRENT_SOURCE_DIR}/FunctionFuzz.cpp
                   DEPS kompax_pdfgraphics)
kompax_fuzz_target(fuzz_shading ${CMAKE_CURRENT_SOURCE_DIR}/ShadingFuzz.cpp
                   DEPS kompax_pdfgraphics)
