/*
 * Tests the engine's entry points (ets_optimize_with, ets_can_open_with, ets_open_reason_with)
 * against fake backends that record what the engine hands them and script what each phase answers
 * or throws. FakeBackend stores the run context it receives in PrepareRun and the passwords it
 * receives in Open, and counts the phases it runs. Its subclasses fail in one chosen way, in Open,
 * ScanImages or ProcessDocument. The tests check the result codes, the log lines, that the
 * processing phase does not run after a failed one, that the scan's object table is released, and
 * whether the output file is left behind. A few tests cover the reading library's backend, log
 * templates and result texts.
 */
#include "engine/EtsEngine.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "engine/EtsEngineBackend.h"
#include "engine/base/EtsLog.h"
#include "engine/options/EtsOptionTable.h"

#include "pdf/core/LibrarySettings.h"
#include "pdf/core/Mem.h"
#include "pdf/core/PdfDocument.h"
#include "pdf/core/RunContext.h"
#include "tests/engine/EngineTestSupport.h"
#include "tests/support/KompaxTest.h"

namespace {

using enginetest::SetDeleter;
using enginetest::SetPtr;

// A fresh tag set built from the engine's option table; the SetPtr frees it when the test ends.
SetPtr EngineSet() {
    return SetPtr(etsopt_initialize(ets_option_table(), 0));
}

// An input document whose four answers are plain fields. The default is a file that opens, is not
// encrypted and may be changed. Open returns a copy of the backend's doc, so a test sets doc
// before the call.
struct FakeDocument : EtsInputDocument {
    bool ok = true;
    int error = 0;
    bool encrypted = false;
    bool okToChange = true;
    bool IsOk() const override { return ok; }
    int ErrorCode() const override { return error; }
    bool IsEncrypted() const override { return encrypted; }
    bool OkToChange() const override { return okToChange; }
};

// Counts the calls to FreeTable. It is a global because freeObjects is a bare function pointer
// that cannot carry a counter. Tests reset it to zero before they count.
int g_freedTables = 0;
void FreeTable(EtsObjectInfo*) {
    ++g_freedTables;
}

// A backend that copies what the engine put in the run context and what it passed to Open. It
// answers scanResult and processResult from the two phases. The counters add up over every run
// made with the same object.
struct FakeBackend : EtsEngineBackend {
    FakeDocument doc;
    int scanResult = 0;
    int processResult = 0;
    int prepared = 0;
    // What the engine had put in the context it handed over.
    bool installed = false;
    const LibrarySettings* settings = nullptr;
    bool drawAnnotations = true;
    bool quiet = false;
    LibraryErrorCallback sink = nullptr;
    int opened = 0;
    int scanned = 0;
    int processed = 0;
    // These flags tell a null password from an empty one, because owner and user hold "" for both.
    bool ownerWasNull = false, userWasNull = false;
    std::string owner, user, output;

    // The fields are read at the moment of the call. installed is true only if the engine has
    // already made this context the current one.
    void PrepareRun(RunContext* context) override {
        ++prepared;
        installed = CurrentRunContext() == context;
        settings = context->settings;
        drawAnnotations = context->drawAnnotations;
        quiet = context->quietErrors;
        sink = context->errorSink;
    }
    std::unique_ptr<EtsInputDocument> Open(const char*, const char* o, const char* u) override {
        ++opened;
        ownerWasNull = !o;
        userWasNull = !u;
        owner = o ? o : "";
        user = u ? u : "";
        // Each run gets its own copy of doc, so changing doc later does not affect a document
        // already opened.
        return std::make_unique<FakeDocument>(doc);
    }
    int ScanImages(EtsInputDocument&, EtsOptions& options) override {
        ++scanned;
        // The scan fills the table; the entry must release it.
        static int row;
        // row is static so that the pointer is still valid after ScanImages returns. The table is
        // never read; it is only handed back to FreeTable.
        options.objects = reinterpret_cast<EtsObjectInfo*>(&row);
        options.freeObjects = FreeTable;
        return scanResult;
    }
    int ProcessDocument(const char* out, EtsInputDocument&, EtsOptions&) override {
        ++processed;
        output = out;
        return processResult;
    }
};

// A null input path, null output path or null tag set each answer 1 before the backend is prepared
// or asked to open anything.
TEST(EtsEngine, BadArgumentsOpenNothing) {
    SetPtr set = EngineSet();
    FakeBackend backend;
    EXPECT_EQ(ets_optimize_with(backend, nullptr, "out.pdf", nullptr, nullptr, set.get()), 1);
    EXPECT_EQ(ets_optimize_with(backend, "in.pdf", nullptr, nullptr, nullptr, set.get()), 1);
    EXPECT_EQ(ets_optimize_with(backend, "in.pdf", "out.pdf", nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(backend.prepared, 0);
    EXPECT_EQ(backend.opened, 0);

    // The real entry points refuse the same way.
    EXPECT_EQ(ets_optimize("in.pdf", nullptr, nullptr, nullptr, set.get()), 1);
    // The probes refuse a null path with 1 and open nothing either.
    EXPECT_EQ(ets_can_open(nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(ets_can_open_with(backend, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(backend.opened, 0);
}

// A resolution of 2 is rejected while the options are checked, so the run answers 1 and logs the
// reason before Open is reached.
TEST(EtsEngine, InvalidOptionValueGivesOneBeforeOpening) {
    SetPtr set = EngineSet();
    ASSERT_EQ(etsopt_put(set.get(), "GrayImageResolution", "2"), 0);
    EtsStatusCallbacks callbacks;
    ASSERT_EQ(etsopt_put_pointer(set.get(), "StatusCallbacks", &callbacks), 0);
    FakeBackend backend;
    EtsLogCollector log;
    EtsLogScope scope(log);
    EXPECT_EQ(ets_optimize_with(backend, "in.pdf", "out.pdf", nullptr, nullptr, set.get()), 1);
    EXPECT_EQ(backend.opened, 0);
    EXPECT_TRUE(log.Contains("Error: invalid resolution value"));
}

TEST(EtsEngine, DocumentThatDoesNotOpenGivesSix) {
    SetPtr set = EngineSet();
    FakeBackend backend;
    backend.doc.ok = false;
    backend.doc.error = docErrEncrypted;  // still 6 for a run
    EtsLogCollector log;
    EtsLogScope scope(log);
    EXPECT_EQ(ets_optimize_with(backend, "in.pdf", "out.pdf", nullptr, nullptr, set.get()), 6);
    ASSERT_EQ(log.messages.size(), 1u);
    EXPECT_EQ(log.messages[0].level, 3);
    EXPECT_EQ(log.messages[0].text, "Error: PDF can't be opened");
    EXPECT_EQ(backend.scanned, 0);
    // A run with the default settings: the process's settings, no annotations, the library
    // quiet (no sink takes its reports).
    EXPECT_TRUE(backend.installed);
    // The context points at the process-wide settings object returned by ets_library_settings, not
    // at a copy.
    EXPECT_EQ(backend.settings, &ets_library_settings());
    EXPECT_FALSE(backend.drawAnnotations);
    EXPECT_TRUE(backend.quiet);
    EXPECT_EQ(backend.sink, nullptr);
}

// An encrypted file that forbids changes answers 5 and logs the password error, and the scan never
// runs.
TEST(EtsEngine, ChangesNotPermittedGivesFive) {
    SetPtr set = EngineSet();
    FakeBackend backend;
    backend.doc.encrypted = true;
    backend.doc.okToChange = false;
    EtsLogCollector log;
    EtsLogScope scope(log);
    EXPECT_EQ(ets_optimize_with(backend, "in.pdf", "out.pdf", nullptr, nullptr, set.get()), 5);
    EXPECT_TRUE(log.Contains("Error: User password must be provided to process an encrypted PDF"));
    EXPECT_EQ(backend.scanned, 0);
}

// With no passwords, a run passes null as the owner password but empty text as the user password.
// The probe at 621 passes null for both.
TEST(EtsEngine, PasswordsReachTheDocument) {
    SetPtr set = EngineSet();
    FakeBackend backend;
    ASSERT_EQ(ets_optimize_with(backend, "in.pdf", "out.pdf", nullptr, nullptr, set.get()), 0);
    EXPECT_TRUE(backend.ownerWasNull);
    EXPECT_FALSE(backend.userWasNull);  // the empty text
    EXPECT_EQ(backend.user, "");
    ASSERT_EQ(ets_optimize_with(backend, "in.pdf", "out.pdf", "u", "o", set.get()), 0);
    EXPECT_EQ(backend.owner, "o");
    EXPECT_EQ(backend.user, "u");
    // The run's sink is kept so it can be compared with the sink of the probe's own context.
    const LibraryErrorCallback runSink = backend.sink;

    ASSERT_EQ(ets_can_open_with(backend, "in.pdf", nullptr, nullptr), 0);
    EXPECT_TRUE(backend.ownerWasNull);
    EXPECT_TRUE(backend.userWasNull);
    // A probe's context has a sink of its own (which drops the library's reports).
    EXPECT_TRUE(backend.installed);
    EXPECT_EQ(backend.settings, &ets_library_settings());
    EXPECT_NE(backend.sink, nullptr);
    EXPECT_NE(backend.sink, runSink);
}

// A scan result other than 0 is returned unchanged and processing is skipped, yet the table is
// still freed. In the same way, a process result of 4 becomes the run's result.
TEST(EtsEngine, PhasesRunInOrderAndTheTableIsReleased) {
    SetPtr set = EngineSet();
    FakeBackend backend;
    g_freedTables = 0;
    EXPECT_EQ(ets_optimize_with(backend, "in.pdf", "out.pdf", nullptr, nullptr, set.get()), 0);
    EXPECT_EQ(backend.output, "out.pdf");
    EXPECT_EQ(g_freedTables, 1);

    backend.scanResult = 2;
    EXPECT_EQ(ets_optimize_with(backend, "in.pdf", "o2.pdf", nullptr, nullptr, set.get()), 2);
    EXPECT_EQ(backend.processed, 1);  // not run after a failed scan
    EXPECT_EQ(g_freedTables, 2);

    backend.scanResult = 0;
    backend.processResult = 4;
    EXPECT_EQ(ets_optimize_with(backend, "in.pdf", "o3.pdf", nullptr, nullptr, set.get()), 4);
}

struct CanOpenCase {
    bool ok;
    int error;
    bool encrypted;
    bool okToChange;
    int expected;
};

// Traced by row: a file that opens answers 0 unless it is both encrypted and closed to changes,
// which gives 5. The row {false, 4, true, false} gives 5 while the other failed opens give 6. No
// probe writes to the log.
TEST(EtsEngine, CanOpenAnswers) {
    const CanOpenCase cases[] = {
        {true, 0, false, true, 0},   {true, 0, false, false, 0}, {true, 0, true, true, 0},
        {true, 0, true, false, 5},   {false, 4, true, false, 5}, {false, 1, false, false, 6},
        {false, 0, false, false, 6},
    };
    for (const auto& c : cases) {
        // A fresh backend for each row, so no counters or documents carry over between rows.
        FakeBackend backend;
        backend.doc.ok = c.ok;
        backend.doc.error = c.error;
        backend.doc.encrypted = c.encrypted;
        backend.doc.okToChange = c.okToChange;
        EtsLogCollector log;
        EtsLogScope scope(log);
        EXPECT_EQ(ets_can_open_with(backend, "f.pdf", nullptr, nullptr), c.expected)
            << c.ok << c.error << c.encrypted << c.okToChange;
        EXPECT_TRUE(log.messages.empty());
    }
}

// The reason for a file that does not open is the engine's sentence for the document's error,
// named without the reading library's words, and nothing for a file that opens.
TEST(EtsEngine, OpenReasonsSayWhyInOneSentence) {
    // Error 77 is no known document error, so it gets the general sentence about a file that
    // cannot be read as a PDF.
    const struct {
        bool ok;
        int error;
        const char* owner;
        const char* says;  // a part of the sentence; "" when there is none
    } cases[] = {
        {true, docErrNone, nullptr, ""},
        {false, docErrDamaged, nullptr, "damaged beyond repair"},
        {false, docErrBadCatalog, nullptr, "catalog or page tree cannot be read"},
        {false, docErrEncrypted, nullptr, "open password, and none was given"},
        {false, docErrEncrypted, "guess", "the password given does not open it"},
        {false, docErrEncryptionUnsupported, "guess", "cannot decrypt (such as AES-256)"},
        {false, 77, nullptr, "cannot be read as a PDF document"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.error);
        FakeBackend backend;
        backend.doc.ok = c.ok;
        backend.doc.error = c.error;
        EtsLogCollector log;
        EtsLogScope scope(log);
        const std::string reason = ets_open_reason_with(backend, "f.pdf", nullptr, c.owner);
        if (*c.says == '\0') {
            EXPECT_EQ(reason, "");
        } else {
            EXPECT_NE(reason.find(c.says), std::string::npos) << reason;
            // One sentence.
            EXPECT_EQ(reason.back(), '.') << reason;
            EXPECT_EQ(reason.find('\n'), std::string::npos) << reason;
        }
        // The owner password given to the probe reaches Open unchanged, or as empty text when it
        // is null.
        EXPECT_EQ(backend.owner, c.owner ? c.owner : "");
        EXPECT_TRUE(log.messages.empty());
    }
}

// A probe whose opening fails inside the backend the way the reading library can fail.
struct EngineFailingOpenBackend : FakeBackend {
    // kBudgetSpent does not throw. It marks the current run context as out of memory and returns
    // no document, and the engine must read that mark rather than treat the file as one that does
    // not open.
    enum Failure { kBadAlloc, kLibraryOutOfMemory, kBudgetSpent, kRuntime, kOther };
    Failure failure = kBadAlloc;
    std::unique_ptr<EtsInputDocument> Open(const char*, const char*, const char*) override {
        switch (failure) {
            case kBadAlloc:
                throw std::bad_alloc();
            case kLibraryOutOfMemory:
                throw MemAllocationError("Out of memory");
            case kBudgetSpent:
                // The library refuses what goes over the run's budget and answers no document.
                CurrentRunContext()->memoryExhausted = true;
                return nullptr;
            case kRuntime:
                throw std::runtime_error("cross-reference walk failed");
            case kOther:
                throw 42;
        }
        // Reached only for a value outside the enum.
        return nullptr;
    }
};

// Every memory failure, thrown or marked, answers ETS_OUT_OF_MEMORY; other exceptions, including a
// non-standard one, answer ETS_INTERNAL_ERROR. Nothing is logged in any case.
TEST(EtsEngine, CanOpenTellsAFailureInsideFromAFileThatDoesNotOpen) {
    const struct {
        EngineFailingOpenBackend::Failure failure;
        int expected;
    } cases[] = {
        {EngineFailingOpenBackend::kBadAlloc, ETS_OUT_OF_MEMORY},
        {EngineFailingOpenBackend::kLibraryOutOfMemory, ETS_OUT_OF_MEMORY},
        {EngineFailingOpenBackend::kBudgetSpent, ETS_OUT_OF_MEMORY},
        {EngineFailingOpenBackend::kRuntime, ETS_INTERNAL_ERROR},
        {EngineFailingOpenBackend::kOther, ETS_INTERNAL_ERROR},
    };
    for (const auto& c : cases) {
        EngineFailingOpenBackend backend;
        backend.failure = c.failure;
        EtsLogCollector log;
        EtsLogScope scope(log);
        EXPECT_EQ(ets_can_open_with(backend, "f.pdf", nullptr, nullptr), c.expected) << c.failure;
        EXPECT_TRUE(log.messages.empty()) << c.failure;
    }
}

struct ThrowingBackend : FakeBackend {
    int ScanImages(EtsInputDocument&, EtsOptions&) override { throw std::bad_alloc(); }
};

TEST(EtsEngine, NothingIsThrownAcrossTheBoundary) {
    SetPtr set = EngineSet();
    ThrowingBackend backend;
    // The bad_alloc thrown from the scan stays inside ets_optimize_with, which answers 7.
    EXPECT_EQ(ets_optimize_with(backend, "in.pdf", "out.pdf", nullptr, nullptr, set.get()), 7);
}

// A backend whose processing phase writes part of the output, then ends as told.
struct PartialWriteBackend : FakeBackend {
    // How ProcessDocument ends after it has written the start of the output file.
    enum Ending { kThrowRuntime, kThrowOther, kThrowBadAlloc, kFail, kCancel, kDone };
    Ending ending = kDone;
    bool throwInScan = false;
    int ScanImages(EtsInputDocument& d, EtsOptions& o) override {
        if (throwInScan) throw std::logic_error("page tree walked twice");
        return FakeBackend::ScanImages(d, o);
    }
    int ProcessDocument(const char* out, EtsInputDocument&, EtsOptions&) override {
        // The truncated start of a PDF leaves a real partial file on disk, so each case can check
        // that the engine deletes it.
        std::ofstream(out, std::ios::binary) << "%PDF-1.4\n1 0 obj\n<< /Type /Cat";
        switch (ending) {
            case kThrowRuntime:
                throw std::runtime_error("object table row out of range");
            case kThrowOther:
                throw 42;
            case kThrowBadAlloc:
                throw std::bad_alloc();
            case kFail:
                return ETS_WRITE_FAILED;
            case kCancel:
                return ETS_CANCELLED;
            case kDone:
                break;
        }
        return ETS_DONE;
    }
};

// A runtime_error's text is logged after "Internal error: ". Any other thrown value is logged as
// an unknown exception, and bad_alloc maps to the out-of-memory result. The returned failure codes
// are passed through unchanged.
TEST(EtsEngine, FailedRunsRemoveTheirOutputAndFaultsAreInternalErrors) {
    SetPtr set = EngineSet();
    const std::string out = ::kompax_test::ScratchDir() + "/out.pdf";
    struct Case {
        PartialWriteBackend::Ending ending;
        int result;
        const char* logged;  // a rendered message the run must log, or null
    };
    const Case cases[] = {
        {PartialWriteBackend::kThrowRuntime, ETS_INTERNAL_ERROR,
         "Internal error: object table row out of range"},
        {PartialWriteBackend::kThrowOther, ETS_INTERNAL_ERROR, "Internal error: unknown exception"},
        {PartialWriteBackend::kThrowBadAlloc, ETS_OUT_OF_MEMORY, "Error: out of memory"},
        {PartialWriteBackend::kFail, ETS_WRITE_FAILED, nullptr},
        {PartialWriteBackend::kCancel, ETS_CANCELLED, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        PartialWriteBackend backend;
        backend.ending = c.ending;
        EtsLogCollector log;
        EtsLogScope scope(log);
        EXPECT_EQ(ets_optimize_with(backend, "in.pdf", out.c_str(), nullptr, nullptr, set.get()),
                  c.result);
        // The partial file written by ProcessDocument is gone for every failing ending.
        EXPECT_FALSE(std::filesystem::exists(out));
        if (c.logged) {
            EXPECT_TRUE(log.Contains(c.logged));
        }
    }
    // Success keeps the output.
    PartialWriteBackend done;
    EXPECT_EQ(ets_optimize_with(done, "in.pdf", out.c_str(), nullptr, nullptr, set.get()), 0);
    EXPECT_TRUE(std::filesystem::exists(out));
}

// The reading library's own allocations fail by unwinding (Mem.h): a run that meets one ends
// with the out-of-memory result and leaves no output, and the process goes on.
struct LibraryAllocationBackend : FakeBackend {
    // inScan chooses whether the failing allocation happens in the scan or in processing.
    bool inScan = false;
    int ScanImages(EtsInputDocument& d, EtsOptions& o) override {
        // INT32_MAX elements of 16 bytes is about 34.4 billion bytes. Mem.h makes such a failure
        // unwind instead of returning, and MemFree runs only if the allocation succeeds.
        if (inScan) MemFree(MemAllocArray(INT32_MAX, 16));
        return FakeBackend::ScanImages(d, o);
    }
    int ProcessDocument(const char* out, EtsInputDocument&, EtsOptions&) override {
        // The output is written before the failing allocation, so the test can see that it is
        // removed.
        std::ofstream(out, std::ios::binary) << "%PDF-1.4\n";
        MemFree(MemAllocArray(INT32_MAX, 16));
        return ETS_DONE;
    }
};

TEST(EtsEngine, AFailedAllocationOfTheReadingLibraryFailsTheRun) {
    SetPtr set = EngineSet();
    const std::string out = ::kompax_test::ScratchDir() + "/oom.pdf";
    for (bool inScan : {true, false}) {
        SCOPED_TRACE(inScan ? "scan" : "process");
        LibraryAllocationBackend backend;
        backend.inScan = inScan;
        EtsLogCollector log;
        EtsLogScope scope(log);
        EXPECT_EQ(ets_optimize_with(backend, "in.pdf", out.c_str(), nullptr, nullptr, set.get()),
                  ETS_OUT_OF_MEMORY);
        EXPECT_TRUE(log.Contains("Error: out of memory"));
        if (inScan) {
            // With the failure in the scan, ProcessDocument never runs.
            EXPECT_EQ(backend.processed, 0);  // nothing after the failed phase
        }
        EXPECT_FALSE(std::filesystem::exists(out));
    }
}

// The scan throws before ProcessDocument opens the output, so the engine must not delete a file it
// never began to write.
TEST(EtsEngine, FaultWhileScanningIsAnInternalErrorAndLeavesOtherFilesAlone) {
    SetPtr set = EngineSet();
    // A file at the output path that the run never began to write stays as it was.
    const std::string out = ::kompax_test::ScratchDir() + "/kept.pdf";
    // A file that already sits at the output path before the run.
    std::ofstream(out) << "the user's own file";
    PartialWriteBackend backend;
    backend.throwInScan = true;
    EtsLogCollector log;
    EtsLogScope scope(log);
    EXPECT_EQ(ets_optimize_with(backend, "in.pdf", out.c_str(), nullptr, nullptr, set.get()),
              ETS_INTERNAL_ERROR);
    EXPECT_EQ(backend.processed, 0);
    EXPECT_TRUE(log.Contains("Internal error: page tree walked twice"));
    std::ifstream in(out);
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "the user's own file");
}

// Eight threads ask for the settings at the same time; they all get the same address, so the
// object is built once.
TEST(EtsEngine, SettingsAreMadeOnceForConcurrentRuns) {
    std::vector<const LibrarySettings*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &ets_library_settings(); });
    }
    for (auto& t : threads) t.join();
    ASSERT_NE(seen[0], nullptr);
    for (const LibrarySettings* s : seen) EXPECT_EQ(s, seen[0]);
}

// The reading library's backend adds its decoders and parsers to a run and leaves the run's
// settings and switches as the engine set them.
TEST(EtsEngine, TheLibraryBackendAddsItsDecodersToTheRun) {
    // A settings object of the test's own, so it can check that PrepareRun keeps the engine's
    // pointer and does not replace it.
    const LibrarySettings own(nullptr);
    RunContext context;
    context.settings = &own;
    context.drawAnnotations = true;
    context.quietErrors = true;
    ets_reading_library_backend().PrepareRun(&context);
    EXPECT_NE(context.jbig2Factory, nullptr);
    EXPECT_NE(context.jpxFactory, nullptr);
    EXPECT_NE(context.parseLinkAction, nullptr);
    EXPECT_NE(context.parseLinkDestination, nullptr);
    EXPECT_EQ(context.settings, &own);
    EXPECT_TRUE(context.drawAnnotations);
    EXPECT_TRUE(context.quietErrors);
}

// 299.996 under %.2f becomes 300.00 with a dot. A name with no value renders as empty text, and an
// unclosed %[ stays as written. A plain message is not parsed, so its % and brackets print
// unchanged.
TEST(EtsLog, TemplatesRenderWithoutTheLocale) {
    EtsLogMessage m = ets_log_template_message(
        6,
        "Scaling obj %[obj_id] from [%[xdpi|%.2f], %[ydpi|%.2f]] dpi to %[dpi|%.2f] dpi "
        "using %[filter]");
    m.Int("obj_id", 12)
        .Real("xdpi", 300)
        .Real("ydpi", 299.996)
        .Real("dpi", 72)
        .Text("filter", "bicubic");
    EXPECT_EQ(ets_log_render(m),
              "Scaling obj 12 from [300.00, 300.00] dpi to 72.00 dpi using bicubic");
    EtsLogMessage plain = ets_log_plain_message(3, "Error: 100% [sic]");
    EXPECT_EQ(ets_log_render(plain), "Error: 100% [sic]");
    EtsLogMessage missing = ets_log_template_message(6, "obj %[nothing] %[unclosed");
    EXPECT_EQ(ets_log_render(missing), "obj  %[unclosed");
}

// A code with no text of its own, such as 42, gets "Unknown error".
TEST(EtsResult, Texts) {
    EXPECT_STREQ(ets_result_text(1), "Internal argument error");
    EXPECT_STREQ(ets_result_text(5), "Correct password needed to process encrypted PDF");
    EXPECT_STREQ(ets_result_text(6), "Failed to open input PDF");
    EXPECT_STREQ(ets_result_text(8), "Internal error");
    EXPECT_STREQ(ets_result_text(42), "Unknown error");
}

}  // namespace
