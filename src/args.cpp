#include "args.h"

#include <iostream>
#include <sstream>

std::unique_ptr<CLI::App> Args::command(Args& target) {
    auto app = std::make_unique<CLI::App>("Tamsk - Vector Brush Drawing Application", "tamsk");
    app->set_version_flag("-V,--version", std::string("tamsk ") + TAMSK_VERSION);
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
    try {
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
