#pragma once
// A 2-D vector path of straight and quadratic segments: what strokes are smoothed into and what
// the stroker takes.
#include <vector>

#include "cow_vector.h"

namespace tessellation {

struct Point {
    float x = 0;
    float y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

enum class Verb { Begin, Line, Quadratic, End };

struct PathEvent {
    Verb verb;
    Point to;        // Begin: the start; Line/Quadratic: the end; End: unused
    Point ctrl{};    // Quadratic only
    bool closed = false;  // End only
    friend bool operator==(const PathEvent&, const PathEvent&) = default;
};

// A sequence of sub-paths, each Begin, segments, End.
class Path {
public:
    void reserve(std::size_t events) { events_.reserve(events); }
    void begin(Point at) { events_.push_back({Verb::Begin, at}); }
    void line_to(Point to) { events_.push_back({Verb::Line, to}); }
    void quadratic_to(Point ctrl, Point to) { events_.push_back({Verb::Quadratic, to, ctrl}); }
    void end(bool closed) { events_.push_back({Verb::End, {}, {}, closed}); }

    // Drops the events from `events` on, so that a path can be extended from an earlier point.
    void truncate(std::size_t events) {
        if (events < events_.size()) events_.resize(events);
    }

    const std::vector<PathEvent>& events() const { return events_.vector(); }
    std::size_t size() const { return events_.size(); }
    bool empty() const { return events_.empty(); }
    bool shares_with(const Path& other) const { return events_.shares_with(other.events_); }
    friend bool operator==(const Path&, const Path&) = default;

private:
    CowVector<PathEvent> events_;  // shared by copies of the stroke that owns the path
};

}  // namespace tessellation
