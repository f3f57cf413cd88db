// What one run of the library's user (one engine run, one job, one test) hands the library:
// the settings it reads, whether it draws annotations and reports its errors, its limits,
// the decoders and parsers that live above this library, its memory budget and the receiver
// of its error reports. Several runs go on at once on different threads; each installs its
// context on its own thread for as long as it reads documents (RunContextScope), and the
// library reads it there. Nothing of it is process-wide: a thread without a context reads
// with no settings file, no annotations, the built-in limits and no JBIG2, JPEG 2000 or
// link-action code.
#pragma once

#include <cstdint>

#include "pdf/core/LibraryError.h"

class ByteString;
class LibrarySettings;
class LinkAction;
struct PdfObject;
class Stream;

// Decoders that MakeFilter builds but that live above this library (JBIG2 and JPEG 2000, in
// the graphics library). globals is the resolved /JBIG2Globals value (kind none when
// absent); the factory copies what it keeps. Both take over source and never answer null
// (an EOFStream over source where they cannot decode).
using JBIG2StreamFactory = Stream* (*)(Stream* source, const PdfObject* globals);
using JPXStreamFactory = Stream* (*)(Stream* source);
// The parsers of outline items' actions, also from the graphics library: a valid action
// from an action dictionary (or bare destination) and a valid go-to action from a
// destination, or null.
using LinkActionParser = LinkAction* (*)(PdfObject* action, const ByteString* baseUri);
using LinkDestinationParser = LinkAction* (*)(PdfObject* destination);

struct RunContext {
    // The reading library's settings (glyph names, CMap, ToUnicode and font folders, name
    // mapping), built once at program entry and never changed after; null reads without.
    const LibrarySettings* settings = nullptr;
    // Page display draws each page's annotations after its content.
    bool drawAnnotations = false;
    // Reports that no sink receives are dropped, unformatted, instead of going
    // to standard error.
    bool quietErrors = false;

    // Decoded bytes one stream may deliver in one pass; 0 means Stream::kDefaultDecodedSizeLimit.
    uint64_t decodedSizeLimit = 0;
    // 256-entry sub-tables one CMap may hold; 0 (or more than CMapTable::kMaxSubTables)
    // means CMapTable::kMaxSubTables.
    int cMapSubTableLimit = 0;

    // Null: a JBIG2 or JPEG 2000 filter becomes an EOFStream with an "Unimplemented Feature"
    // report, and outline items carry no action.
    JBIG2StreamFactory jbig2Factory = nullptr;
    JPXStreamFactory jpxFactory = nullptr;
    LinkActionParser parseLinkAction = nullptr;
    LinkDestinationParser parseLinkDestination = nullptr;

    // Bytes the run's file-sized allocations may hold at once; 0 means no limit.
    long long memoryLimit = 0;
    // Bytes held now by blocks of the allocation functions made while the context was
    // installed (never below 0: blocks made before are not counted when freed).
    long long memoryUsed = 0;
    long long memoryPeak = 0;
    // Set once an allocation of the run failed (over the limit or refused by the heap); the
    // run's user ends the run with its out-of-memory result.
    bool memoryExhausted = false;
    // Receives the run's error reports in place of standard error; the quiet switch does
    // not apply to it. Null: the handling above.
    LibraryErrorCallback errorSink = nullptr;
    void* errorSinkData = nullptr;

    // Takes the settings and, as the run's own switches, the settings file's drawAnnotations
    // and errQuiet (a run may change its switches afterwards; the settings stay as they are).
    void UseSettings(const LibrarySettings* librarySettings);
};

// The context installed on the calling thread, or null.
RunContext* CurrentRunContext();

// The settings of the calling thread's run, or null.
const LibrarySettings* RunLibrarySettings();

// True while the calling thread's run has run out of memory.
bool RunMemoryExhausted();

// Installs a context on the calling thread until destroyed (the previous one comes back).
class RunContextScope {
public:
    explicit RunContextScope(RunContext* context);
    ~RunContextScope();
    RunContextScope(const RunContextScope&) = delete;
    RunContextScope& operator=(const RunContextScope&) = delete;

private:
    RunContext* previous_;
};
