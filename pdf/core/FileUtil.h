// Path and file helpers of the reading library. Paths are UTF-8 byte strings;
// "absolute" means std::filesystem::absolute made lexically normal.
#pragma once

#include <cstdio>

#include "pdf/core/ByteString.h"

// The environment variable HOME, else ".". New heap string.
ByteString* GetHomeDir();

// The part before the last "/"; with no "/", before the last "\"; with neither,
// up to and including the last ":"; else empty. New heap string.
ByteString* GetDirPart(const char* path);

// Replaces path by its absolute, lexically normal form; empty on failure.
void MakePathAbsolute(ByteString* path);

// Replaces path by the absolute form of path + "/" + name; empty on failure.
void AppendToPath(ByteString* path, const char* name);

// Each byte below 0x80 as it is, each other byte as its two-byte UTF-8 form.
// New heap string.
ByteString* Latin1ToUtf8(const char* text);
ByteString* Latin1ToUtf8(const ByteString* text);

// Opens a file by UTF-8 name (file names are UTF-8 here: a plain open, with
// close-on-exec). Null on failure.
std::FILE* OpenFileUtf8(const char* path, const char* mode);

// Opens a file by UTF-8 name for binary reading only when it is a regular file: a
// folder, a device or a pipe (a name such as /dev/zero, or a FIFO with no writer,
// which would stall the open itself) answers null with errno set. Close-on-exec.
std::FILE* OpenRegularFileUtf8(const char* path);

// Reads one line, keeping its end-of-line bytes (LF, CR, or CR LF), into
// buffer, at most size - 1 bytes plus a terminating zero. Answers buffer, or
// null when no byte could be read or size < 2.
char* ReadFileLine(char* buffer, int size, std::FILE* file);
