# Decode filter chains (Flate, LZW, ASCIIHex, ASCII85, RunLength, predictors).
kompax_fuzz_target(fuzz_filter_chain ${CMAKE_CURRENT_SOURCE_DIR}/FilterChainFuzz.cpp
                   DEPS kompax_pdfcore)
