/*
 * Splits the arguments once, at construction, into name/value pairs kept in order. Lookups scan
 * them with an ASCII case-insensitive comparison and stop at the first match. The process-wide set
 * lives in a function-local static, which SetCurrentFrameParams replaces and CurrentFrameParams
 * reads.
 */
#include "platform/frame_params.h"

#include <algorithm>
#include <utility>

namespace tarvik {

namespace {

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only A-Z are folded, so other letters, non-ASCII bytes among them, must match exactly.
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

bool IsParam(std::string_view arg) {
    // A lone "-" or "/" is not a parameter. This also keeps body non-empty when its front is read
    // in the constructor.
    return arg.size() > 1 && (arg.front() == '-' || arg.front() == '/');
}

FrameParams& Current() {
    static FrameParams params;
    return params;
}

}  // namespace

FrameParams::FrameParams(std::vector<std::string> args, bool stopAtCommand)
    : args_(std::move(args)) {
    std::size_t i = 1;
    for (; i < args_.size(); ++i) {
        const std::string_view arg = args_[i];
        if (!IsParam(arg)) {
            if (stopAtCommand) break;
            continue;
        }
        std::string_view body = arg.substr(1);
        // "--name" as a Linux user writes it is "-name".
        if (arg.front() == '-' && body.front() == '-') body.remove_prefix(1);
        // The first "=" or ":" splits the text: "/out:a=b" gives name "out" and value "a=b".
        // Without either, the value stays empty.
        const std::size_t sep = body.find_first_of("=:");
        Param p;
        p.name = std::string(body.substr(0, sep));
        if (sep != std::string_view::npos) p.value = std::string(body.substr(sep + 1));
        params_.push_back(std::move(p));
    }
    // Without a break, i ends at args_.size(). When args_ is empty, i stays 1, and min turns that
    // into 0.
    firstCommand_ = std::min(i, args_.size());
}

FrameParams::FrameParams(int argc, const char* const* argv, bool stopAtCommand)
    : FrameParams(std::vector<std::string>(argv, argv + (argc > 0 ? argc : 0)), stopAtCommand) {}

const FrameParams::Param* FrameParams::Find(std::string_view name) const {
    for (const Param& p : params_) {
        if (SameText(p.name, name)) return &p;
    }
    return nullptr;
}

bool FrameParams::Has(std::string_view name) const {
    return Find(name) != nullptr;
}

std::optional<std::string> FrameParams::Value(std::string_view name) const {
    const Param* p = Find(name);
    if (!p) return std::nullopt;
    return p->value;
}

std::string FrameParams::ValueOr(std::string_view name, std::string_view def) const {
    const Param* p = Find(name);
    return p ? p->value : std::string(def);
}

std::string FrameParams::CommandLine() const {
    std::string out;
    for (std::size_t i = 1; i < args_.size(); ++i) {
        if (!out.empty()) out += ' ';
        const std::string& a = args_[i];
        if (a.empty() || a.find_first_of(" \t") != std::string::npos) {
            out += '"' + a + '"';
        } else {
            out += a;
        }
    }
    return out;
}

const FrameParams& CurrentFrameParams() {
    return Current();
}

void SetCurrentFrameParams(FrameParams params) {
    Current() = std::move(params);
}

}  // namespace tarvik
