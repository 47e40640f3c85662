#include "args.h"

#include <iostream>
#include <sstream>
#include <string_view>

#include "platform/path_text.h"

std::unique_ptr<CLI::App> Args::command(Args& target) {
    auto app = std::make_unique<CLI::App>("Tamsk - Vector Brush Drawing Application", "tamsk");
    // Both flags take no value: "--version=3" is an error, as a value for any other flag would be.
    app->set_version_flag("-V,--version", std::string("tamsk ") + TAMSK_VERSION)->disable_flag_override();
    app->get_help_ptr()->disable_flag_override();
    // CLI11 shows a positional by its name, so the argument is named by its value name.
    app->add_option("FILE", target.file, "Optional file to open on startup")->option_text(" ");
    return app;
}

std::string Args::format_parse_error(const std::string& message) {
    Args scratch;
    auto app = command(scratch);
    std::string usage;
    std::istringstream help(app->help());
    for (std::string line; std::getline(help, line);) {
        if (line.starts_with("Usage:")) {
            usage = line;
            break;
        }
    }
    return "error: " + message + "\n\n" + usage + "\n\nFor more information, try '--help'.\n";
}

std::variant<Args, Args::Exit> Args::parse(int argc, const char* const* argv) {
    Args args;
    auto app = command(args);
    // Arguments are text: bytes that are not UTF-8 are refused before anything reads them.
    for (int i = 1; i < argc; ++i) {
        if (!platform::is_valid_utf8(argv[i])) {
            std::cerr << format_parse_error("invalid UTF-8 was detected in one or more arguments");
            return Exit{2};
        }
    }
    try {
        // CLI11 acts on -h and -V the moment it meets them, before it would see that "-V=3" gives
        // the flag a value; the short form takes none, like the long one.
        for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
            std::string_view arg = argv[i];
            if (arg.size() < 3 || arg[0] != '-' || arg[1] == '-' || arg[2] != '=') continue;
            const CLI::Option* flag = app->get_option_no_throw(std::string(arg.substr(0, 2)));
            if (flag && flag->get_disable_flag_override()) throw CLI::ArgumentMismatch::FlagOverride(flag->get_lnames().front());
        }
        app->parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app->help();
        return Exit{0};
    } catch (const CLI::CallForVersion& e) {
        std::cout << e.what() << "\n";
        return Exit{0};
    } catch (const CLI::ParseError& e) {
        std::cerr << format_parse_error(e.what());
        return Exit{2};
    }
    return args;
}
