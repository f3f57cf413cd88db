# The lexer and parser over hostile bytes: objects, stream objects with their
# filter chains, content streams and encrypted strings and streams.
kompax_fuzz_target(fuzz_parser ${CMAKE_CURRENT_SOURCE_DIR}/ParserFuzz.cpp DEPS kompax_pdfcore)
