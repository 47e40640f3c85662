// Mesh indices: 16 bits while the mesh's vertices allow it, every index kept either way.
#include <cstdint>
#include <numeric>
#include <vector>

#include <gtest/gtest.h>

#include "app/canvas_mesh.h"
#include "mesh_indices.h"
#include "stroke_support.h"

namespace {

// Indices that reach the mesh's last vertex, as a stroke's last triangle does.
std::vector<std::uint32_t> reaching(std::size_t vertex_count) {
    std::vector<std::uint32_t> indices(3000);
    std::iota(indices.begin(), indices.end(), static_cast<std::uint32_t>(vertex_count - indices.size()));
    return indices;
}

TEST(MeshIndices, NarrowUpToTheSixteenBitLimitAndEveryIndexReadsBack) {
    struct Case {
        std::size_t vertices;
        bool narrow;
    } cases[] = {{3000, true}, {65536, true}, {65537, false}, {1'000'000, false}};
    for (const Case& c : cases) {
        const std::vector<std::uint32_t> indices = reaching(c.vertices);
        for (const MeshIndices& kept : {MeshIndices(indices, c.vertices),
                                        MeshIndices(std::vector<std::uint32_t>(indices), c.vertices)}) {
            EXPECT_EQ(kept.narrow(), c.narrow) << c.vertices;
            EXPECT_EQ(kept.to_vector(), indices) << c.vertices;
            std::vector<std::uint32_t> offset(10);
            kept.write_offset(2990, 10, 7, offset.data());
            for (std::size_t k = 0; k < 10; ++k) EXPECT_EQ(offset[k], indices[2990 + k] + 7) << c.vertices;
        }
    }
}

TEST(MeshIndices, WidenedToGrowAndNarrowedOnceDoneWhereTheMeshAllows) {
    MeshIndices indices(reaching(3000), 3000);
    const MeshIndices shared = indices;
    indices.mutate_wide().push_back(70000);
    EXPECT_FALSE(indices.narrow());
    EXPECT_TRUE(shared.narrow());  // the copy keeps its own list
    EXPECT_EQ(shared.to_vector(), reaching(3000));

    indices.narrow_to_fit(70001);  // too many vertices: stays as it is
    EXPECT_FALSE(indices.narrow());
    indices.mutate_wide().pop_back();
    indices.narrow_to_fit(3000);
    EXPECT_TRUE(indices.narrow());
    EXPECT_EQ(indices, shared);
}

// A stroke whose mesh passes the 16-bit limit is drawn from all its vertices.
TEST(MeshIndices, AStrokeWithMoreVerticesThanSixteenBitsReachIsDrawnWhole) {
    std::vector<tessellation::Point> points;
    for (int i = 0; i < 40000; ++i) points.push_back({static_cast<float>(i % 400) * 3, static_cast<float>(i / 400) * 3});
    const Stroke stroke = test::make_stroke(points, 2);
    CanvasMeshWork work;
    const Stroke* list[] = {&stroke};
    assemble_frame_mesh(list, work);
    ASSERT_GT(stroke.cached_vertices.size(), MeshIndices::NARROW_VERTICES);
    EXPECT_FALSE(stroke.cached_indices.narrow());
    const std::vector<std::uint32_t> drawn(work.frame.indices.begin(), work.frame.indices.begin() + work.index_count);
    EXPECT_EQ(drawn, test::tessellate(stroke).indices);
}

}  // namespace
