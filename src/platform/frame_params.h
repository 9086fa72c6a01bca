#pragma once
// Command-line parameters of the frame: "-name=value", "/name:value", "-switch", "/switch"
// ("--name" is "-name"); names compared ignoring case; the first occurrence of a name wins.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tarvik {

class FrameParams {
  public:
    FrameParams() = default;
    // args[0] is the program path. With stopAtCommand, parsing ends at the first argument that
    // is not a parameter (the CLI's command); FirstCommandIndex() tells where that is.
    explicit FrameParams(std::vector<std::string> args, bool stopAtCommand = false);
    FrameParams(int argc, const char* const* argv, bool stopAtCommand = false);

    bool Has(std::string_view name) const;
    // The parameter's value; "" for a switch; nothing when absent.
    std::optional<std::string> Value(std::string_view name) const;
    std::string ValueOr(std::string_view name, std::string_view def) const;

    // Everything after the program path, joined by blanks (for the start-up log line).
    std::string CommandLine() const;
    // Index into args of the first argument after the parameters (args.size() when none).
    std::size_t FirstCommandIndex() const { return firstCommand_; }
    const std::vector<std::string>& Args() const { return args_; }

  private:
    struct Param {
        std::string name;
        std::string value;
    };
    const Param* Find(std::string_view name) const;

    std::vector<std::string> args_;
    std::vector<Param> params_;
    std::size_t firstCommand_ = 0;
};

// The parameters of this process, set once by the start-up.
const FrameParams& CurrentFrameParams();
void SetCurrentFrameParams(FrameParams params);

}  // namespace tarvik
