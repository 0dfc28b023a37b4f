/*
 * Maps each editing operation to a path under "v2beta/stable-image/edit/" and passes the caller's
 * field-filling procedure to the route base. The blocking form fills the form on the calling
 * thread, posts it and decodes the JSON answer, raising StabilityAIError on failure. The
 * asynchronous form runs the same request on the worker pool with its own copy of the client
 * settings, and the answer or the masked error text reaches the callbacks on the UI thread.
 */
#include "aiclient/stabilityai_edit.h"

namespace kv::editor {

namespace {
// The operation name is appended unencoded, so "erase" gives "v2beta/stable-image/edit/erase",
// which buildUrl joins to the base URL.
QString editPath(const char* operation) {
    return QStringLiteral("v2beta/stable-image/edit/") + QLatin1String(operation);
}
} // namespace

TStableImage TEditRoute::erase(const TEditParamProc& params) const {
    return postFormBlocking<TStableImage>(editPath("erase"), params);
}
// The fill procedure runs inside the pooled request, so a limit it breaks (text or offset out of
// bounds) arrives as OnError text rather than being thrown here.
void TEditRoute::erase(const TEditParamProc& params, const TAsynStableImage& callbacks) const {
    postFormAsync(editPath("erase"), params, callbacks);
}

TStableImage TEditRoute::inpaint(const TEditParamProc& params) const {
    return postFormBlocking<TStableImage>(editPath("inpaint"), params);
}
void TEditRoute::inpaint(const TEditParamProc& params, const TAsynStableImage& callbacks) const {
    postFormAsync(editPath("inpaint"), params, callbacks);
}

TStableImage TEditRoute::outpaint(const TEditParamProc& params) const {
    return postFormBlocking<TStableImage>(editPath("outpaint"), params);
}
void TEditRoute::outpaint(const TEditParamProc& params, const TAsynStableImage& callbacks) const {
    postFormAsync(editPath("outpaint"), params, callbacks);
}

TStableImage TEditRoute::searchAndReplace(const TEditParamProc& params) const {
    return postFormBlocking<TStableImage>(editPath("search-and-replace"), params);
}
void TEditRoute::searchAndReplace(const TEditParamProc& params,
                                  const TAsynStableImage& callbacks) const {
    postFormAsync(editPath("search-and-replace"), params, callbacks);
}

TStableImage TEditRoute::searchAndRecolor(const TEditParamProc& params) const {
    return postFormBlocking<TStableImage>(editPath("search-and-recolor"), params);
}
void TEditRoute::searchAndRecolor(const TEditParamProc& params,
                                  const TAsynStableImage& callbacks) const {
    postFormAsync(editPath("search-and-recolor"), params, callbacks);
}

TStableImage TEditRoute::removeBackground(const TEditParamProc& params) const {
    return postFormBlocking<TStableImage>(editPath("remove-background"), params);
}
void TEditRoute::removeBackground(const TEditParamProc& params,
                                  const TAsynStableImage& callbacks) const {
    postFormAsync(editPath("remove-background"), params, callbacks);
}

// This operation answers with a job, so it decodes into TResults, whose id is then passed to the
// results route to fetch the finished image.
TResults TEditRoute::replaceBackgroundAndRelight(const TEditParamProc& params) const {
    return postFormBlocking<TResults>(editPath("replace-background-and-relight"), params);
}
void TEditRoute::replaceBackgroundAndRelight(const TEditParamProc& params,
                                             const TAsynResults& callbacks) const {
    postFormAsync(editPath("replace-background-and-relight"), params, callbacks);
}

} // namespace kv::editor
