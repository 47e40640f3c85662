/*
 * Error chains grow at the front: context puts the outer message first, message reads that first
 * entry, and full joins every entry with ": ".
 */
#include "error.h"

Error Error::context(std::string outer) const& {
    Error e = *this;
    e.chain.insert(e.chain.begin(), std::move(outer));
    return e;
}

Error Error::context(std::string outer) && {
    chain.insert(chain.begin(), std::move(outer));
    return std::move(*this);
}

const std::string& Error::message() const {
    // Static, so the returned reference stays valid after the call when the chain is empty.
    static const std::string empty;
    return chain.empty() ? empty : chain.front();
}

std::string Error::full() const {
    std::string out;
    for (const auto& m : chain) {
        if (!out.empty()) out += ": ";
        out += m;
    }
    return out;
}
