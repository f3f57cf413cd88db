# The byte string's numbered-placeholder formatter and edits.
kompax_fuzz_target(fuzz_format ${CMAKE_CURRENT_SOURCE_DIR}/ByteStringFormatFuzz.cpp
                   DEPS kompax_pdfcore)
