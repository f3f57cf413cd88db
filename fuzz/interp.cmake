# Page content with resources that refer to each other (forms, patterns, soft
# masks, images, optional content) through the content interpreter.
kompax_fuzz_target(fuzz_interp ${CMAKE_CURRENT_SOURCE_DIR}/InterpFuzz.cpp DEPS kompax_pdfgraphics)
