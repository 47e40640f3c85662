// The canvas mesh: dots, stroke options and arrowheads, the per-stroke cache, culling and the draw
// order, the frame mesh, and the upload into the renderer's buffers on the software adapter.
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "app/canvas_mesh.h"
#include "app/image_export.h"
#include "app/tamsk_app.h"
#include "gpu_test_support.h"
#include "stroke_support.h"

namespace {

using tessellation::LineCap;
using tessellation::LineJoin;
using tessellation::Point;

constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr std::array<float, 4> ink = {0, 0, 0, 1};

using test::make_stroke;

using test::tessellate;

Rect bounds(const std::vector<Point>& points) {
    Rect b{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (Point p : points) b = {std::min(b.min_x, p.x), std::min(b.min_y, p.y), std::max(b.max_x, p.x), std::max(b.max_y, p.y)};
    return b;
}

TEST(StrokeMesh, OnePointStrokesAreDotsInTheShapeOfTheirTip) {
    const Point c{10, 20};
    const float r = 2;

    StrokeMesh circle = tessellate(make_stroke({c}, 4, BrushType::Circle));
    ASSERT_EQ(circle.positions.size(), 33u);
    ASSERT_EQ(circle.indices.size(), 96u);
    EXPECT_EQ(circle.positions[0], c);
    EXPECT_EQ(circle.positions[1], (Point{12, 20}));
    EXPECT_NEAR(circle.positions[9].x, 10, 1e-5);  // a quarter turn on, y downward
    EXPECT_NEAR(circle.positions[9].y, 22, 1e-5);
    for (std::size_t i = 1; i < 33; ++i) {
        EXPECT_NEAR(std::hypot(circle.positions[i].x - c.x, circle.positions[i].y - c.y), r, 1e-5) << i;
    }
    for (std::uint32_t i = 1; i <= 32; ++i) {
        EXPECT_EQ(circle.indices[3 * (i - 1)], 0u);
        EXPECT_EQ(circle.indices[3 * (i - 1) + 1], i);
        EXPECT_EQ(circle.indices[3 * (i - 1) + 2], i % 32 + 1);  // the last triangle closes on rim point 1
    }

    StrokeMesh square = tessellate(make_stroke({c}, 4, BrushType::Square));
    EXPECT_EQ(square.positions, (std::vector<Point>{{8, 18}, {12, 18}, {12, 22}, {8, 22}}));
    EXPECT_EQ(square.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));

    // Apex r above the point, base corners 30 degrees either side of straight down; no arrowhead.
    StrokeMesh triangle = tessellate(make_stroke({c}, 4, BrushType::Triangle));
    EXPECT_EQ(triangle.positions, (std::vector<Point>{{10, 18},
                                                      {10 - r * 0.49999997f, 20 + r * 0.86602545f},
                                                      {10 + r * 0.49999997f, 20 + r * 0.86602545f}}));
    EXPECT_EQ(triangle.indices, (std::vector<std::uint32_t>{0, 1, 2}));
}

TEST(StrokeMesh, OptionsFollowTheWidthAndTheTip) {
    struct Case {
        float width;
        float tolerance;
    } widths[] = {{1, 0.1f}, {4, 0.1f}, {10, 0.2f}, {25, 0.5f}, {100, 0.5f}};
    for (auto c : widths) {
        auto o = stroke_options(make_stroke({{0, 0}, {1, 1}}, c.width));
        EXPECT_FLOAT_EQ(o.tolerance, c.tolerance) << c.width;
        EXPECT_EQ(o.line_width, c.width);
    }
    struct Tip {
        BrushType type;
        LineCap cap;
        LineJoin join;
    } tips[] = {{BrushType::Circle, LineCap::Round, LineJoin::Round},
                {BrushType::Square, LineCap::Square, LineJoin::Round},
                {BrushType::Triangle, LineCap::Butt, LineJoin::Bevel}};
    for (auto t : tips) {
        auto o = stroke_options(make_stroke({{0, 0}, {1, 1}}, 4, t.type));
        EXPECT_EQ(o.start_cap, t.cap);
        EXPECT_EQ(o.end_cap, t.cap);
        EXPECT_EQ(o.line_join, t.join);
        EXPECT_EQ(o.miter_limit, 4.0f);
    }
}

TEST(StrokeMesh, CapsByTipAndTheTriangleArrowhead) {
    // A horizontal stroke from (0, 0) to (20, 0), 4 wide: the caps decide how far it reaches.
    StrokeMesh round = tessellate(make_stroke({{0, 0}, {20, 0}}, 4, BrushType::Circle));
    Rect b = bounds(round.positions);
    EXPECT_NEAR(b.min_x, -2, 0.1);
    EXPECT_NEAR(b.max_x, 22, 0.1);
    for (Point p : round.positions) EXPECT_LE(std::hypot(std::min(p.x, 0.0f), p.y), 2.001f);  // no corner

    StrokeMesh square = tessellate(make_stroke({{0, 0}, {20, 0}}, 4, BrushType::Square));
    EXPECT_EQ(bounds(square.positions), (Rect{-2, -2, 22, 2}));

    // Butt caps end at the points; the arrowhead reaches 2 widths on and is 1.6 widths wide.
    StrokeMesh arrow = tessellate(make_stroke({{0, 0}, {20, 0}}, 4, BrushType::Triangle));
    ASSERT_GE(arrow.positions.size(), 7u);
    const std::size_t k = arrow.positions.size() - 3;
    EXPECT_EQ(std::vector<Point>(arrow.positions.begin() + static_cast<long>(k), arrow.positions.end()),
              (std::vector<Point>{{28, 0}, {20, 3.2f}, {20, -3.2f}}));
    EXPECT_EQ(std::vector<std::uint32_t>(arrow.indices.end() - 3, arrow.indices.end()),
              (std::vector<std::uint32_t>{static_cast<std::uint32_t>(k), static_cast<std::uint32_t>(k + 1),
                                          static_cast<std::uint32_t>(k + 2)}));
    EXPECT_EQ(bounds({arrow.positions.begin(), arrow.positions.begin() + static_cast<long>(k)}), (Rect{0, -2, 20, 2}));

    // Drawn the other way, the head points away from the first point again.
    StrokeMesh back = tessellate(make_stroke({{20, 0}, {0, 0}}, 4, BrushType::Triangle));
    EXPECT_EQ(back.positions[back.positions.size() - 3], (Point{-8, 0}));

    // Coinciding last points give no direction and no head.
    StrokeMesh still = tessellate(make_stroke({{0, 0}, {20, 0}, {20, 0}}, 4, BrushType::Triangle));
    EXPECT_FALSE(still.positions.empty());
    EXPECT_LE(bounds(still.positions).max_x, 20.001f);
}

TEST(StrokeMesh, FailedStrokingLeavesAtMostTheArrowhead) {
    StrokeMesh arrow = tessellate(make_stroke({{0, 0}, {20, 0}}, 4, BrushType::Triangle), 2);
    EXPECT_EQ(arrow.positions, (std::vector<Point>{{28, 0}, {20, 3.2f}, {20, -3.2f}}));
    EXPECT_EQ(arrow.indices, (std::vector<std::uint32_t>{0, 1, 2}));

    StrokeMesh none = tessellate(make_stroke({{0, 0}, {20, 0}}, 4, BrushType::Circle), 2);
    EXPECT_TRUE(none.positions.empty());
    EXPECT_TRUE(none.indices.empty());
}

TEST(FrameMesh, CachesAreCopiedWithColourAndOffsetAndRebuiltOnlyWhenNeeded) {
    CanvasMeshWork work;
    Stroke red = make_stroke({{5, 5}}, 2, BrushType::Square, {1, 0, 0, 1});
    Stroke blue = make_stroke({{0, 0}, {9, 0}}, 2, BrushType::Circle, {0, 0, 1, 0.5f});
    // A clean cache is copied as it is, however little it resembles the points.
    blue.cached_vertices = std::vector<Point>{{1, 1}, {2, 1}, {1, 2}};
    blue.cached_indices = MeshIndices(std::vector<std::uint32_t>{0, 2, 1}, 3);
    blue.mesh_dirty = false;

    std::vector<Stroke*> draw_list{&red, &blue};
    assemble_frame_mesh(draw_list, work);
    EXPECT_FALSE(red.mesh_dirty);
    ASSERT_EQ(red.cached_vertices.size(), 4u);
    const auto& v = work.frame.vertices;
    ASSERT_EQ(v.size(), 7u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(v[i].position[0], red.cached_vertices[i].x);
        EXPECT_EQ(v[i].position[1], red.cached_vertices[i].y);
        EXPECT_EQ(std::vector<float>(v[i].color, v[i].color + 4), (std::vector<float>{1, 0, 0, 1}));
    }
    EXPECT_EQ(v[5].position[0], 2);
    EXPECT_EQ(std::vector<float>(v[6].color, v[6].color + 4), (std::vector<float>{0, 0, 1, 0.5f}));
    EXPECT_EQ(std::vector<std::uint32_t>(work.frame.indices.begin(), work.frame.indices.end()),
              (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3, 4, 6, 5}));

    // Nothing changed: the caches stay the very same lists.
    const CowVector<Point> kept = red.cached_vertices;
    EXPECT_FALSE(refresh_stroke_mesh(red, work));
    EXPECT_TRUE(red.cached_vertices.shares_with(kept));

    // New points make the stroke dirty; the cache is then replaced.
    red.add_point({15, 5});
    EXPECT_TRUE(refresh_stroke_mesh(red, work));
    EXPECT_FALSE(red.mesh_dirty);
    EXPECT_EQ(bounds(red.cached_vertices), (Rect{4, 4, 16, 6}));
    EXPECT_FALSE(red.cached_vertices.shares_with(kept));
    EXPECT_EQ(kept.size(), 4u);  // whoever shared the old mesh keeps it

    // Fewer than 64 vertices per stroke: the lists hold the per-stroke room anyway.
    EXPECT_GE(work.frame.vertices.capacity(), 512u);
    EXPECT_GE(work.frame.indices.capacity(), 1024u);
}

TEST(FrameMesh, AStrokeThatYieldsNothingIsTessellatedAgainEveryFrame) {
    CanvasMeshWork work;
    // Zero length with butt caps strokes to nothing, and gives the head no direction.
    Stroke empty = make_stroke({{3, 3}, {3, 3}}, 4, BrushType::Triangle);
    for (int frame = 0; frame < 2; ++frame) {
        EXPECT_TRUE(refresh_stroke_mesh(empty, work)) << frame;
        EXPECT_TRUE(empty.cached_vertices.empty());
        EXPECT_FALSE(empty.mesh_dirty);
    }
    std::vector<Stroke*> draw_list{&empty};
    assemble_frame_mesh(draw_list, work);
    EXPECT_TRUE(work.frame.vertices.empty());
    EXPECT_TRUE(work.frame.indices.empty());
}

TEST(CanvasCulling, VisibleRectangleFollowsPanAndZoom) {
    EXPECT_EQ(visible_rect(1280, 720, {0, 0}, 1), (Rect{0, 0, 1280, 720}));
    EXPECT_EQ(visible_rect(200, 100, {100, 50}, 2), (Rect{-50, -25, 50, 25}));
}

TEST(CanvasCulling, StrokesSpanningLessThanHalfAPixelAreNotDrawn) {
    struct Case {
        std::vector<Point> points;
        float width;
        float zoom;
        bool drawn;
    } cases[] = {
        {{{50, 50}, {50, 52.6f}}, 0.4f, 1, true},    // 0.4 by 3 pixels
        {{{50, 50}}, 0.4f, 1, false},                // 0.4 by 0.4
        {{{50, 50}}, 0.4f, 2, true},                 // zoomed in: 0.8 by 0.8
        {{{50, 50}}, 0.5f, 1, true},                 // exactly half a pixel
        {{{50, 50}}, 1.0f, 0.4f, false},             // zoomed out
        {{{50, 50}}, nan, 1, false},                 // NaN fails
        {{{nan, nan}}, 4, 1, false},                 // no coordinate takes part
        {{{nan, 50}, {50, nan}, {51, 51}}, 0, 1, true},  // the NaN coordinates take no part
    };
    for (const auto& c : cases) {
        EXPECT_EQ(spans_half_pixel(make_stroke(c.points, c.width), c.zoom), c.drawn)
            << c.points.size() << " points, width " << c.width << ", zoom " << c.zoom;
    }
}

class CanvasDrawList : public ::testing::Test {
protected:
    void SetUp() override {
        app.surface_config.width = 200;
        app.surface_config.height = 100;
    }

    // Layer i as f changes it, made (with the layers before it) when missing.
    template <typename F>
    void change_layer(std::size_t i, F&& f) {
        std::vector<Layer> layers = app.document_state.layers();
        while (layers.size() <= i) layers.push_back({layers.size(), "Layer", true, {}});
        f(layers[i]);
        app.document_state.put_layers(std::move(layers));
    }
    void add_to_layer(std::size_t i, Stroke stroke) {
        change_layer(i, [&](Layer& layer) { layer.strokes.push_back(std::move(stroke)); });
    }

    std::vector<const Stroke*> draw_list() {
        const auto& list = app.collect_visible_strokes();
        return {list.begin(), list.end()};
    }

    TamskApp app;
};

TEST_F(CanvasDrawList, EmptyDocumentDrawsNothing) {
    EXPECT_TRUE(draw_list().empty());
    assemble_frame_mesh(app.collect_visible_strokes(), app.canvas_mesh);
    EXPECT_TRUE(app.canvas_mesh.frame.vertices.empty());
    app.update_canvas_mesh();  // no GPU needed for an empty mesh
    EXPECT_EQ(app.stroke_renderer.index_count, 0u);
    EXPECT_FALSE(app.stroke_renderer.vertex_buffer);
}

TEST_F(CanvasDrawList, HiddenLayersAreSkippedButKeepTheirNumbers) {
    // Enough strokes that the index splits, so a wrong number finds a stroke far away.
    for (int i = 0; i < 30; ++i) add_to_layer(0, make_stroke({{5000.0f + i, 5000}}, 4));
    change_layer(0, [](Layer& layer) { layer.visible = false; });
    std::vector<const Stroke*> want;
    for (int i = 0; i < 30; ++i) {
        float x = i < 15 ? 10.0f * i : 5000.0f + i;
        add_to_layer(1, make_stroke({{x, 50}}, 4));
    }
    for (int i = 0; i < 15; ++i) want.push_back(&app.document_state.layers()[1].strokes[i]);

    auto drawn = draw_list();
    EXPECT_FALSE(app.document_state.index_dirty());
    EXPECT_EQ(drawn, want);

    assemble_frame_mesh(app.collect_visible_strokes(), app.canvas_mesh);
    for (const Stroke& s : app.document_state.layers()[0].strokes) EXPECT_TRUE(s.mesh_dirty && s.cached_vertices.empty());
}

TEST_F(CanvasDrawList, LayersInOrderAndTheStrokeInProgressOnTop) {
    add_to_layer(0, make_stroke({{10, 10}}, 4));
    add_to_layer(1, make_stroke({{20, 10}}, 4));
    add_to_layer(0, make_stroke({{30, 10}}, 4));
    add_to_layer(1, make_stroke({{40, 10}}, 0.1f));  // sub-pixel
    app.gesture.drag = BrushDrag{make_stroke({{50, 10}}, 4), {}, {}};
    const auto& l = app.document_state.layers();
    EXPECT_EQ(draw_list(), (std::vector<const Stroke*>{&l[0].strokes[0], &l[0].strokes[1], &l[1].strokes[0],
                                                        app.stroke_in_progress()}));

    app.gesture.drag = BrushDrag{Stroke(ink, 4, BrushType::Circle), {}, {}};  // no points yet
    EXPECT_EQ(draw_list().size(), 3u);
}

TEST_F(CanvasDrawList, TheStrokeInProgressNeedsItsWidenedBoxToMeetTheView) {
    // View 200 x 100 at zoom 2 with pan (20, 10): canvas (-10, -5) to (90, 45).
    app.zoom = 2;
    app.pan = {20, 10};
    struct Case {
        Point at;
        bool drawn;
    } cases[] = {
        {{95, 20}, true},       // touches the right edge
        {{95.5f, 20}, false},   // just beyond it
        {{-15, 20}, true},      // touches the left edge
        {{-15.5f, 20}, false},
        {{40, 50}, true},       // touches the bottom edge
        {{40, -10.5f}, false},  // above the top
        {{40, 20}, true},
    };
    for (auto c : cases) {
        app.gesture.drag = BrushDrag{make_stroke({c.at}, 10), {}, {}};
        EXPECT_EQ(draw_list().size(), c.drawn ? 1u : 0u) << c.at.x << ", " << c.at.y;
    }
    app.gesture.drag = BrushDrag{make_stroke({{40, 20}}, 0.2f), {}, {}};  // 0.4 pixels at zoom 2
    EXPECT_TRUE(draw_list().empty());
}

TEST_F(CanvasDrawList, ZoomingInBringsACulledStrokeBackWithItsCache) {
    add_to_layer(0, make_stroke({{50, 50}}, 0.4f, BrushType::Square));
    const Stroke& s = app.document_state.layers()[0].strokes[0];
    EXPECT_TRUE(draw_list().empty());
    app.zoom = 2;
    assemble_frame_mesh(app.collect_visible_strokes(), app.canvas_mesh);
    EXPECT_EQ(app.canvas_mesh.frame.vertices.size(), 4u);
    const CowVector<Point> cached = s.cached_vertices;

    app.zoom = 1;
    EXPECT_TRUE(draw_list().empty());
    app.zoom = 2;
    assemble_frame_mesh(app.collect_visible_strokes(), app.canvas_mesh);
    EXPECT_TRUE(s.cached_vertices.shares_with(cached));
}

TEST_F(CanvasDrawList, AStrokeWhosePointsChangeIsCulledByItsNewBox) {
    add_to_layer(0, make_stroke({{50, 50}}, 0.4f));
    EXPECT_TRUE(draw_list().empty());
    // The same place in the numbering, other points, the index told in place: as after an eraser
    // cut or an undo.
    auto change = [&](Stroke changed) {
        std::vector<Stroke> pieces;
        pieces.push_back(std::move(changed));
        app.document_state.replace_stroke({0, 0}, std::move(pieces));
    };
    change(make_stroke({{50, 50}, {50, 53}}, 0.4f));
    EXPECT_EQ(draw_list().size(), 1u);
    change(make_stroke({{50, 50}}, 0.4f));
    EXPECT_TRUE(draw_list().empty());
}

// The upload, off screen on the software adapter with validation on.
class CanvasUpload : public ::testing::Test {
protected:
    static constexpr gpu::TextureFormat format = gpu::TextureFormat::Bgra8Unorm;

    void SetUp() override {
        auto gpu = test::software_gpu();
        ASSERT_TRUE(gpu) << gpu.error();
        instance = gpu->instance;
        device = gpu->device;
        queue = gpu->queue;
        renderer = StrokeRenderer::create(device, format);
    }

    void TearDown() override { test::expect_no_gpu_messages(instance, device); }

    // Uploads a mesh of these dots, each a stroke of its own.
    void upload(std::vector<Stroke> dots) {
        strokes = std::move(dots);
        std::vector<Stroke*> draw_list;
        for (Stroke& s : strokes) draw_list.push_back(&s);
        assemble_frame_mesh(draw_list, work);
        upload_canvas_mesh(device, queue, renderer, work);
        queue.submit({device.create_command_encoder("Upload").finish()});
    }

    // The same strokes once more, as a frame in which nothing changed.
    void upload_again() {
        std::vector<Stroke*> draw_list;
        for (Stroke& s : strokes) draw_list.push_back(&s);
        assemble_frame_mesh(draw_list, work);
        upload_canvas_mesh(device, queue, renderer, work);
        queue.submit({device.create_command_encoder("Upload").finish()});
    }

    static std::vector<Stroke> dots(std::size_t count, BrushType type) {
        std::vector<Stroke> made;
        for (std::size_t i = 0; i < count; ++i) made.push_back(make_stroke({{static_cast<float>(i), 0}}, 2, type));
        return made;
    }

    std::vector<Stroke> strokes;
    CanvasMeshWork work;
    gpu::Instance instance;
    gpu::Device device;
    gpu::Queue queue;
    StrokeRenderer renderer;
};

TEST_F(CanvasUpload, BuffersAreMadeAtTwiceTheNeedReusedAndOnlyGrown) {
    // Square dots are 4 vertices (96 bytes) and 6 indices (24 bytes), circles 33 and 96.
    upload({});
    EXPECT_FALSE(renderer.vertex_buffer);
    EXPECT_FALSE(renderer.index_buffer);
    EXPECT_EQ(renderer.vertex_buffer_size, 0u);
    EXPECT_EQ(renderer.index_count, 0u);

    upload(dots(2, BrushType::Square));
    ASSERT_TRUE(renderer.vertex_buffer && renderer.index_buffer);
    EXPECT_EQ(renderer.vertex_buffer_size, 384u);
    EXPECT_EQ(renderer.vertex_buffer->size(), 384u);
    EXPECT_EQ(renderer.vertex_buffer->usage(), gpu::BufferUsage::Vertex | gpu::BufferUsage::CopyDst);
    EXPECT_EQ(renderer.index_buffer_size, 96u);
    EXPECT_EQ(renderer.index_buffer->size(), 96u);
    EXPECT_EQ(renderer.index_buffer->usage(), gpu::BufferUsage::Index | gpu::BufferUsage::CopyDst);
    EXPECT_EQ(renderer.index_count, 12u);
    const auto first_vertices = renderer.vertex_buffer->impl;
    const auto first_indices = renderer.index_buffer->impl;

    upload(dots(4, BrushType::Square));  // exactly the room there is
    EXPECT_EQ(renderer.vertex_buffer->impl, first_vertices);
    EXPECT_EQ(renderer.index_buffer->impl, first_indices);
    EXPECT_EQ(renderer.index_count, 24u);

    upload(dots(20, BrushType::Square));  // the vertices outgrow theirs, the indices do not
    EXPECT_NE(renderer.vertex_buffer->impl, first_vertices);
    EXPECT_EQ(renderer.vertex_buffer_size, 80u * 48);
    EXPECT_EQ(renderer.vertex_buffer->size(), 80u * 48);
    EXPECT_NE(renderer.index_buffer->impl, first_indices);
    EXPECT_EQ(renderer.index_buffer_size, 120u * 8);
    const auto second_indices = renderer.index_buffer->impl;

    upload(dots(3, BrushType::Circle));  // 99 vertices fit, 288 indices do not; nothing shrinks
    EXPECT_EQ(renderer.vertex_buffer_size, 80u * 48);
    EXPECT_EQ(renderer.index_buffer_size, 288u * 8);
    EXPECT_NE(renderer.index_buffer->impl, second_indices);
    EXPECT_EQ(renderer.index_count, 288u);

    // Large frame lists hold no room once a frame has nothing new to upload.
    EXPECT_GT(work.frame.vertices.capacity(), 0u);
    upload_again();
    EXPECT_GT(work.frame.vertices.capacity(), 0u) << "small lists stay";
    work.kept_list_bytes = 1024;
    upload_again();
    EXPECT_EQ(work.frame.vertices.capacity(), 0u);
    EXPECT_EQ(work.frame.indices.capacity(), 0u);
    EXPECT_EQ(renderer.index_count, 288u);

    const auto kept = renderer.vertex_buffer->impl;
    upload({});  // an empty mesh leaves the buffers alone
    EXPECT_EQ(renderer.vertex_buffer->impl, kept);
    EXPECT_EQ(renderer.vertex_buffer_size, 80u * 48);
    EXPECT_EQ(renderer.index_count, 0u);
}

TEST_F(CanvasUpload, TheFrameDrawsLayersInOrderAndTheStrokeInProgressOnTop) {
    TamskApp app;
    app.device = device;
    app.queue = queue;
    app.stroke_renderer = renderer;
    app.surface_config.width = 16;
    app.surface_config.height = 8;
    app.document_state.drop_drawing({{0, "Layer 1", true,
                                      {make_stroke({{4, 4}}, 4, BrushType::Square, {1, 0, 0, 1}),
                                       make_stroke({{6, 4}}, 4, BrushType::Square, {0, 1, 0, 1})}}});
    app.gesture.drag = BrushDrag{make_stroke({{12, 4}}, 8, BrushType::Square, {0, 0, 1, 1}), {}, {}};
    app.update_viewport_uniform();
    app.update_canvas_mesh();
    EXPECT_EQ(app.stroke_renderer.index_count, 12u);  // the finished strokes
    EXPECT_EQ(app.stroke_renderer.progress.index_count, 6u);  // the stroke in progress, in buffers of its own

    gpu::Texture texture = device.create_texture(
        {"Test Target", {16, 8}, format, gpu::TextureUsage::RenderAttachment | gpu::TextureUsage::CopySrc});
    gpu::CommandEncoder encoder = device.create_command_encoder("Render Encoder");
    {
        gpu::TextureView view = texture.create_view();
        const CanvasDepthTarget depth = make_canvas_depth_target(device, {16, 8}, "Canvas Depth Texture");
        gpu::RenderPass pass = begin_canvas_pass(encoder, "Render Pass", view, gpu::Color{1, 1, 1, 1}, depth);
        app.stroke_renderer.draw_strokes(pass);
    }
    const platform::RgbaImage px = test::read_back(device, queue, encoder, texture);
    ASSERT_EQ(px.width, 16u);
    // Row 4: red from x 2, green over it from 4 to 7, the stroke in progress blue from 8 over green.
    auto rgb = [&](std::uint32_t x) {
        const test::Rgba c = test::pixel_at(px, x, 4);
        return std::vector<int>{c.r, c.g, c.b};
    };
    EXPECT_EQ(rgb(1), (std::vector<int>{255, 255, 255}));
    EXPECT_EQ(rgb(3), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(rgb(5), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(rgb(8), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(rgb(15), (std::vector<int>{0, 0, 255}));
}

// Frames as the user makes them, on the software adapter: every frame's pixels must equal those
// of the same view assembled and uploaded from nothing into fresh buffers.
class CanvasFrames : public CanvasUpload {
protected:
    void SetUp() override {
        CanvasUpload::SetUp();
        if (HasFatalFailure()) return;
        app.device = device;
        app.queue = queue;
        app.stroke_renderer = StrokeRenderer::create(device, format);
        app.surface_config.format = format;
        app.surface_config.width = 96;
        app.surface_config.height = 64;
        app.brush_size = 6;
        std::vector<Layer> layers{first_layer(), {1, "Layer 2", true, {}}};
        // Translucent, so that order and every overlap show in the pixels.
        for (int i = 0; i < 24; ++i) {
            const float x = 4.0f * static_cast<float>(i % 12), y = 20.0f * static_cast<float>(i / 12) + 10;
            layers[static_cast<std::size_t>(i % 2)].strokes.push_back(
                make_stroke({{x, y}, {x + 30, y + 25}, {x + 10, y + 40}}, 5, static_cast<BrushType>(i % 3),
                            {i % 2 ? 1.0f : 0.0f, 0.4f, i % 3 ? 0.0f : 1.0f, 0.5f}));
        }
        app.document_state.drop_drawing(std::move(layers));
    }

    platform::RgbaImage capture(const StrokeRenderer& renderer) {
        auto image = capture_canvas({device, queue, renderer, format, app.surface_config.width,
                                     app.surface_config.height, canvas_background(app.settings.theme)},
                                    {"Test Texture", "Test Depth Texture", "Test Buffer", "Test Encoder", "Test Pass"}, on_export_buffer_mapped);
        EXPECT_TRUE(image.has_value());
        return image ? *image : platform::RgbaImage{};
    }

    // One frame's mesh step, then its pixels beside those of the same draw list from nothing.
    void frame_matches_a_fresh_one(const std::string& step) {
        app.update_viewport_uniform();
        app.update_canvas_mesh();
        const platform::RgbaImage pixels = capture(app.stroke_renderer);

        StrokeRenderer fresh = StrokeRenderer::create(device, format);
        const Uniforms u = view_transform(static_cast<float>(app.surface_config.width),
                                          static_cast<float>(app.surface_config.height), app.zoom, app.pan[0], app.pan[1]);
        queue.write_buffer(fresh.uniform_buffer, 0, {reinterpret_cast<const std::uint8_t*>(&u), sizeof(u)});
        CanvasMeshWork from_nothing;
        from_nothing.buffer_limit = app.canvas_mesh.buffer_limit;
        assemble_frame_mesh(app.canvas_mesh.draw_list, from_nothing);
        upload_canvas_mesh(device, queue, fresh, from_nothing);
        EXPECT_TRUE(pixels == capture(fresh)) << step;
        EXPECT_GT(app.canvas_mesh.vertex_count, 0u) << step;
    }

    // Where the last frame began to write, as the index of the first stroke of which it wrote
    // something (the draw list's length when nothing was).
    std::size_t first_written_stroke() const {
        const CanvasMeshWork& work = app.canvas_mesh;
        std::size_t k = 0;
        while (k < work.written.size() && work.written[k].first_vertex < work.changed_vertex) ++k;
        return work.changed_vertex >= work.vertex_count ? work.written.size() : k;
    }

    void drag(std::vector<std::array<double, 2>> path) {
        app.handle_pointer_move(path[0][0], path[0][1]);
        app.handle_mouse_button(ElementState::Pressed, MouseButton::Left);
        for (std::size_t i = 1; i < path.size(); ++i) {
            app.handle_pointer_move(path[i][0], path[i][1]);
            frame_matches_a_fresh_one("dragged to point " + std::to_string(i));
            // While drawing, nothing of the finished strokes is written: the stroke in progress
            // has buffers of its own, drawn last.
            if (app.tool == Tool::Brush) {
                EXPECT_EQ(first_written_stroke(), app.canvas_mesh.written.size()) << i;
                EXPECT_GT(app.stroke_renderer.progress.index_count, 0u) << i;
            }
        }
        app.handle_mouse_button(ElementState::Released, MouseButton::Left);
    }

    TamskApp app;
};

TEST_F(CanvasFrames, EachFrameWritesFromTheFirstChangedStrokeAndDrawsTheSamePixels) {
    frame_matches_a_fresh_one("first frame");
    EXPECT_EQ(first_written_stroke(), 0u);
    frame_matches_a_fresh_one("the same frame again");
    EXPECT_EQ(first_written_stroke(), app.canvas_mesh.draw_list.size());  // nothing written

    app.document_state.active_layer_id = 1;  // the last layer: a finished stroke keeps its place on top
    drag({{10, 10}, {30, 20}, {50, 15}, {70, 40}});
    frame_matches_a_fresh_one("the stroke committed");
    // The stroke in progress had buffers of its own: the finished one alone is written.
    EXPECT_EQ(first_written_stroke(), app.canvas_mesh.draw_list.size() - 1);

    app.pan = {3, -2};  // the whole drawing stays in view: the same draw list
    app.zoom = 1.25f;
    frame_matches_a_fresh_one("panned and zoomed");
    EXPECT_EQ(first_written_stroke(), app.canvas_mesh.draw_list.size());

    app.pan = {-40, 0};  // strokes leave the view: from the first that left
    frame_matches_a_fresh_one("panned strokes out of view");
    app.pan = {0, 0};
    app.zoom = 1;
    frame_matches_a_fresh_one("back");

    LayerPanelActions toggle;
    toggle.toggle_visibility = 0;
    app.apply_layer_actions(toggle);
    frame_matches_a_fresh_one("the first layer hidden");
    EXPECT_EQ(first_written_stroke(), 0u);
    app.apply_layer_actions(toggle);
    frame_matches_a_fresh_one("shown again");

    app.tool = Tool::Erase;
    drag({{20, 30}, {22, 32}, {24, 34}});
    frame_matches_a_fresh_one("erased");
    app.undo();
    frame_matches_a_fresh_one("undone");
    app.redo();
    frame_matches_a_fresh_one("redone");
}

// A long scribble of each tip, whose first frame comes after its first moves: every frame writes
// only the end of the stroke in progress that changed, its lists are those of the same draw list assembled from nothing, and the finished
// stroke's mesh is that of the whole stroke tessellated at once.
TEST_F(CanvasFrames, TheStrokeInProgressIsWrittenFromItsChangedEndAndEndsAsTheWholeStrokesMesh) {
    auto bytes_of = [](const auto& list) {
        const auto* first = reinterpret_cast<const std::uint8_t*>(list.data());
        return std::vector<std::uint8_t>(first, first + list.size() * sizeof(list[0]));
    };
    app.brush_size = 3;
    for (BrushType tip : {BrushType::Circle, BrushType::Square, BrushType::Triangle}) {
        const std::string label = std::string(brush_type_name(tip));
        app.brush_type = tip;
        frame_matches_a_fresh_one(label + ": before the stroke");
        std::mt19937 rng(static_cast<unsigned>(tip) + 3);
        std::uniform_real_distribution<double> step(-2.5, 2.5);
        std::array<double, 2> at{48, 32};
        app.handle_pointer_move(at[0], at[1]);
        app.handle_mouse_button(ElementState::Pressed, MouseButton::Left);
        std::size_t moves_written_from_the_end = 0;
        for (int i = 1; i <= 600; ++i) {
            at = {std::clamp(at[0] + step(rng), 8.0, 88.0), std::clamp(at[1] + step(rng), 8.0, 56.0)};
            app.handle_pointer_move(at[0], at[1]);
            if (i <= 40) continue;  // moves before the stroke's first frame, as in a busy window
            if (i % 150 == 0) {
                frame_matches_a_fresh_one(label + ": move " + std::to_string(i));
            } else {
                app.update_canvas_mesh();
            }
            const CanvasMeshWork& work = app.canvas_mesh;
            // The finished strokes are left alone; the stroke in progress is written from its end.
            ASSERT_EQ(first_written_stroke(), work.written.size()) << label << " move " << i;
            if (work.progress_changed_vertex > 200) ++moves_written_from_the_end;
            if (i % 50 == 0) {
                const Stroke* stroke = app.stroke_in_progress();
                CanvasMeshWork from_nothing;
                assemble_frame_mesh(std::span(&stroke, 1), from_nothing);
                ASSERT_EQ(bytes_of(work.progress.vertices), bytes_of(from_nothing.frame.vertices)) << label << " move " << i;
                ASSERT_EQ(work.progress.indices, from_nothing.frame.indices) << label << " move " << i;
                const std::vector<float> depths(work.progress.vertices.size(), stroke_depth(work.written.size()));
                ASSERT_EQ(bytes_of(work.progress.depths), bytes_of(depths)) << label << " move " << i;
                const StrokeMesh whole = tessellate(*stroke);
                ASSERT_EQ(stroke->cached_vertices.vector(), whole.positions) << label << " move " << i;
            }
        }
        EXPECT_GT(moves_written_from_the_end, 500u) << label;
        app.handle_mouse_button(ElementState::Released, MouseButton::Left);
        const Stroke& finished = app.document_state.layers()[0].strokes.back();
        ASSERT_GT(finished.points.size(), 300u) << label;
        EXPECT_FALSE(finished.mesh_dirty) << label;
        const StrokeMesh whole = tessellate(finished);
        EXPECT_EQ(finished.cached_vertices.vector(), whole.positions) << label;
        EXPECT_EQ(finished.cached_indices.to_vector(), whole.indices) << label;
        // Done growing, it keeps its indices in 16 bits and nothing to go on from.
        EXPECT_TRUE(finished.cached_indices.narrow()) << label;
        EXPECT_FALSE(finished.mesh_resume.at) << label;
        frame_matches_a_fresh_one(label + ": finished");
    }
}

TEST_F(CanvasFrames, AMeshBeyondTheBufferLimitIsDrawnFromSeveralBuffers) {
    // Room for a few strokes per buffer: the mesh is split into many pairs.
    app.canvas_mesh.buffer_limit = 4096;
    frame_matches_a_fresh_one("first frame");
    EXPECT_GT(app.canvas_mesh.sets.size(), 3u);
    ASSERT_FALSE(app.stroke_renderer.more_buffers.empty());
    for (const MeshBuffers& more : app.stroke_renderer.more_buffers) {
        ASSERT_TRUE(more.vertex_buffer && more.index_buffer);
        EXPECT_LE(more.vertex_buffer_size, 4096u);
        EXPECT_LE(more.index_buffer_size, 4096u);
    }
    drag({{10, 10}, {30, 20}, {50, 15}, {70, 40}});
    frame_matches_a_fresh_one("the stroke committed");

    // A driver that refuses buffers beyond 2 KiB, as one out of memory would: the limit comes down
    // and the frame still draws everything.
    app.canvas_mesh.make_buffer = [](const gpu::Device& d, const gpu::BufferDescriptor& desc) {
        return desc.size > 2048 ? gpu::Buffer{} : d.create_buffer(desc);
    };
    app.stroke_renderer = StrokeRenderer::create(device, format);
    app.canvas_mesh.written.clear();
    frame_matches_a_fresh_one("after refusals");
    EXPECT_LE(app.canvas_mesh.buffer_limit, 2048u);
    EXPECT_LE(app.stroke_renderer.vertex_buffer_size, 2048u);

    // A stroke larger than any buffer the driver makes is left out; the others are drawn.
    app.canvas_mesh.make_buffer = [](const gpu::Device& d, const gpu::BufferDescriptor& desc) {
        return desc.size > 400 ? gpu::Buffer{} : d.create_buffer(desc);
    };
    std::vector<Layer> layers = app.document_state.layers();
    for (Layer& layer : layers) layer.visible = false;
    layers.push_back({2, "Big", true, {make_stroke({{40, 30}}, 20, BrushType::Circle)}});
    layers.push_back({3, "Small", true, {make_stroke({{60, 30}}, 8, BrushType::Square, {1, 0, 0, 1})}});
    app.document_state.put_layers(std::move(layers));
    app.stroke_renderer = StrokeRenderer::create(device, format);
    app.canvas_mesh.written.clear();
    app.update_viewport_uniform();
    app.update_canvas_mesh();
    const platform::RgbaImage pixels = capture(app.stroke_renderer);
    auto at = [&](int x, int y) {
        const std::uint8_t* p = pixels.pixels.data() + (static_cast<std::size_t>(y) * pixels.width + x) * 4;
        return test::Rgba{p[0], p[1], p[2], p[3]};
    };
    EXPECT_EQ(at(60, 30), (test::Rgba{255, 0, 0, 255}));  // the last stroke, after the left-out one
    EXPECT_EQ(at(47, 30), (test::Rgba{245, 245, 245, 255}));  // where only the big dot would be
}

TEST(FrameMesh, ManyStrokesTessellatedOnTheWorkersGiveTheMeshesOfOneThread) {
    std::vector<Stroke> strokes;
    for (int i = 0; i < 300; ++i) {
        const float t = static_cast<float>(i);
        std::vector<Point> points{{t, 0}};
        for (int k = 1; k <= i % 7; ++k) points.push_back({t + 3.0f * k, std::sin(t + k) * 10});
        strokes.push_back(make_stroke(points, 1 + static_cast<float>(i % 9), static_cast<BrushType>(i % 3)));
    }
    std::vector<Stroke> alone = strokes;
    CanvasMeshWork serial;
    for (Stroke& s : alone) refresh_stroke_mesh(s, serial);

    CanvasMeshWork work;
    ASSERT_GT(work.workers.worker_count(), 1u) << "the pool needs more than the calling thread here";
    std::vector<Stroke*> list;
    for (Stroke& s : strokes) list.push_back(&s);
    refresh_stroke_meshes(list, work);
    for (std::size_t i = 0; i < strokes.size(); ++i) {
        EXPECT_FALSE(strokes[i].mesh_dirty);
        EXPECT_EQ(strokes[i].cached_vertices, alone[i].cached_vertices) << i;
        EXPECT_EQ(strokes[i].cached_indices, alone[i].cached_indices) << i;
    }
}

}  // namespace
