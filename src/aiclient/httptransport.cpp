/*
 * Sends one HTTP exchange through the lazily loaded "http" module table, turning an exception from
 * the table lookup into a Failed outcome carrying its message.
 */
#include "aiclient/httptransport.h"

#include <exception>

namespace kv::editor {

HttpOutcome sendHttp(const HttpExchange& exchange) {
    const HttpModule* module = nullptr;
    try {
        module = &kv::imaging::moduleTable<HttpModule>("http");
    } catch (const std::exception& e) {
        HttpOutcome out;
        out.error = QString::fromUtf8(e.what());
        return out;
    }
    return module->send(exchange);
}

} // namespace kv::editor
