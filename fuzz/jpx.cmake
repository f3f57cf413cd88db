# The JPEG 2000 decoder, driven directly (not through a chain).
kompax_fuzz_target(fuzz_jpx ${CMAKE_CURRENT_SOURCE_DIR}/JPXFuzz.cpp DEPS kompax_pdfgraphics)
