/*
 * Chooses and drives a document's security handler: Create maps the encryption dictionary's
 * /Filter to a handler class, and CheckPasswords runs each password attempt through the handler's
 * virtual make, try and free operations.
 */
#include "pdf/core/SecurityHandler.h"

#include "pdf/core/ByteString.h"
#include "pdf/core/LibraryError.h"
#include "pdf/core/PdfObject.h"
#include "pdf/core/StandardSecurityHandler.h"

SecurityHandler::~SecurityHandler() = default;

SecurityHandler* SecurityHandler::Create(PdfDocument* document, PdfObject* encryptDict) {
    PdfObject filter;
    encryptDict->DictLookup("Filter", &filter);
    SecurityHandler* handler = nullptr;
    // Only the Standard handler exists here; the caller owns the handler made with new.
    if (filter.IsName("Standard")) {
        handler = new StandardSecurityHandler(document, encryptDict);
    } else if (filter.IsName()) {
        ReportLibraryError(errSyntaxError, -1, "Couldn't find the '{0:s}' security handler",
                           filter.GetName());
    } else {
        ReportLibraryError(errSyntaxError, -1,
                           "Missing or invalid 'Filter' entry in encryption dictionary");
    }
    filter.Free();
    return handler;
}

bool SecurityHandler::CheckPasswords(const ByteString* ownerPassword,
                                     const ByteString* userPassword) {
    bool ok;
    if (ownerPassword || userPassword) {
        PasswordPair* pair = MakePasswordPair(ownerPassword, userPassword);
        ok = TryPasswords(pair);
        // Each pair goes back to the handler that made it.
        FreePasswordPair(pair);
        if (!ok && ownerPassword && !userPassword) {
            pair = MakePasswordPair(nullptr, ownerPassword);
            ok = TryPasswords(pair);
            FreePasswordPair(pair);
        }
    } else {
        ok = TryPasswords(nullptr);
    }
    // After the given passwords fail, asks up to three times, stopping early once AskPasswordPair
    // answers null.
    for (int i = 0; !ok && i < 3; ++i) {
        PasswordPair* pair = AskPasswordPair();
        if (!pair) break;
        ok = TryPasswords(pair);
        FreePasswordPair(pair);
    }
    // The report comes once, after all attempts.
    if (!ok) ReportLibraryError(errCommandLine, -1, "Incorrect password");
    return ok;
}
