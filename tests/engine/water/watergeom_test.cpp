// Water and lava top geometry read back from the immediate vertex buffer: strip columns, subdivision by distance, waves that meet at square borders, vertex kinds and flat quads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/clock.h"
#include "engine/physics/physics.h"
#include "engine/render/render.h"
#include "engine/render/vertarray.h"
#include "engine/render/worldpasses.h"
#include "engine/shader/texunits.h"
#include "engine/water/water.h"

namespace
{

// One strip column as it would have been drawn: its raw vertex bytes.
std::vector<std::vector<uint8_t>> columns;

// Takes the place of vertarraysdraw while a test of this fixture runs. It copies the pending
// vertex bytes out as one column and then empties the buffer itself, because the next strip must
// start at offset zero or its column would also hold the earlier vertices.
int capturecolumn()
{
    columns.emplace_back(vertarraydata.buf, vertarraydata.buf + vertarraydata.count);
    vertarraydata.count = 0;
    return 0;
}

// Laid over the first twelve bytes of a vertex, so it must stay three plain floats in this order;
// h is the height, the world's z.
struct vertexview
{
    float x, y, h;
};

// Positions of a column whose vertices are stride bytes apart.
std::vector<vertexview> positions(const std::vector<uint8_t> &column, int stride)
{
    std::vector<vertexview> out;
    // The bound drops a trailing part of a vertex and gives no positions for an empty column. At
    // stride 20, a column of 680 bytes gives 34 positions.
    for(size_t i = 0; i + size_t(stride) <= column.size(); i += size_t(stride))
    {
        vertexview v;
        // Copied rather than cast, since the bytes are not float objects and a stride need not
        // keep them aligned.
        memcpy(&v, &column[i], sizeof(v));
        out.push_back(v);
    }
    return out;
}

// Position and texcoord0 on the shader paths.
const int texturestride = 20;

// Swaps the strip drawing hook and the camera for its own, so that strips land in columns without
// a GL context, and fixes the settings and the game time that steps and wave heights depend on.
class LiquidGeometry : public ::testing::Test
{
protected:
    dynent camera;
    dynent *savedcamera = nullptr;
    void SetUp() override
    {
        savedcamera = camerabody;
        camerabody = &camera;
        renderpath = 2;
        watersubdiv = 2;
        waterlod = 1;
        vertwater = 1;
        gamemillis = 1234;
        columns.clear();
        // From here a waved strip ends in columns, while a flat quad stays in vertarraydata; the
        // tests tell the two kinds apart by that.
        liquidstripdraw = capturecolumn;
        vertarraydata.count = 0;
    }
    // The hook, the camera and the settings are globals that outlive the test. The camera pointer
    // in particular must go back, as it points into the fixture object about to be destroyed.
    void TearDown() override
    {
        liquidstripdraw = vertarraysdraw;
        camerabody = savedcamera;
        vertarraydata.count = 0;
        renderpath = 2;
        nowater = 0;
        watersubdiv = 2;
        waterlod = 1;
    }
    void placecamera(float x, float y, float z)
    {
        camera.origin[0] = x;
        camera.origin[1] = y;
        camera.origin[2] = z;
    }
    // The caller protocol for one waved square.
    static void drawsquare(int x, int y, int z, unsigned size, int material)
    {
        // A result below twice the size means the call has drawn the square itself. Otherwise the
        // caller draws it with the step equal to its size: a far square of 64 returns ~0u, which
        // is at least 128, and becomes one strip.
        unsigned r = liquidlodsquares(x, y, z, size, material);
        if(r >= 2 * size)
            liquidwavestrips(size, x, y, z, size, material);
    }
};

} // namespace

TEST_F(LiquidGeometry, ColumnsHoldTwoPlusTwiceTheRowCount)
{
    // Columns are the size over the step, rounded up, and vertices are two for each row line. So
    // 64 by 4 gives 16 columns of 2 + 2 * 16 = 34, and 16 by 3 gives 6 columns of 2 + 2 * 6 = 14.
    const struct
    {
        unsigned size, step;
        int columns, vertices;
    } cases[] = {{64, 4, 16, 34}, {64, 64, 1, 4}, {16, 3, 6, 14}, {8, 1, 8, 18}, {32, 8, 4, 10}};
    for(const auto &c : cases)
    {
        columns.clear();
        int before = immediatevertcount;
        liquidwavestrips(c.step, 64, 128, 100, c.size, MAT_WATER);
        ASSERT_EQ(int(columns.size()), c.columns) << c.size << " " << c.step;
        for(const std::vector<uint8_t> &col : columns)
        {
            std::vector<vertexview> v = positions(col, texturestride);
            ASSERT_EQ(int(v.size()), c.vertices) << c.size << " " << c.step;
            // the last row lies on the square's far edge when the step divides it
            if(c.size % c.step == 0)
            {
                // Skipped for 16 by 3, where six rows of 3 come to 18 and not to 16.
                EXPECT_EQ(v.back().y, 128.0f + float(c.size));
            }
        }
        // the captured draws count nothing
        EXPECT_EQ(immediatevertcount, before);
    }
    // glass, or any other material, draws nothing
    columns.clear();
    liquidwavestrips(4, 0, 0, 0, 64, MAT_GLASS);
    EXPECT_TRUE(columns.empty());
    // a step past the square is held to the square
    liquidwavestrips(~0u, 0, 0, 0, 64, MAT_LAVA);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(positions(columns[0], texturestride).size(), 4u);
}

TEST_F(LiquidGeometry, StepGrowsWithDistance)
{
    // Ten units above the middle of the square, so inside the first distance band, where the step
    // is 1 << watersubdiv: 4 for 2 and 8 for 3.
    placecamera(32, 32, 110);
    EXPECT_EQ(watersubdivision(0, 0, 100, 64), 4u);
    watersubdiv = 3;
    EXPECT_EQ(watersubdivision(0, 0, 100, 64), 8u);
    watersubdiv = 2;
    // each band of 32 << waterlod doubles the step
    placecamera(32, 32, 100 + 64 + 10);
    // The camera is 74 above the square. One whole band of 64 fits in that, so 4 doubles to 8;
    // with waterlod 0 the bands are 32, two fit, and 4 becomes 16.
    EXPECT_EQ(watersubdivision(0, 0, 100, 64), 8u);
    waterlod = 0;
    EXPECT_EQ(watersubdivision(0, 0, 100, 64), 16u);
    waterlod = 1;
    // far away: all bits set, and the caller draws one strip of four vertices
    placecamera(50000, 50000, 5000);
    // 128 is twice the size, the bound from which drawsquare does the drawing.
    EXPECT_GE(watersubdivision(0, 0, 100, 64), 128u);
    EXPECT_EQ(watersubdivision(0, 0, 100, 64), ~0u);
    drawsquare(0, 0, 100, 64, MAT_WATER);
    ASSERT_EQ(columns.size(), 1u);
    EXPECT_EQ(positions(columns[0], texturestride).size(), 4u);
}

TEST_F(LiquidGeometry, LargeSquareSplitsNearTheCameraAndLeavesNoGaps)
{
    placecamera(10, 10, 110);
    drawsquare(0, 0, 100, 512, MAT_LAVA);
    ASSERT_FALSE(columns.empty());
    // One counter for each unit cell of the square, raised by the columns that lie over it. A gap
    // between split squares leaves a 0 and an overlap leaves a 2.
    std::vector<uint8_t> cover(512 * 512, 0);
    float nearspan = 0;
    for(const std::vector<uint8_t> &col : columns)
    {
        std::vector<vertexview> v = positions(col, texturestride);
        ASSERT_GE(v.size(), 4u);
        // The first two vertices are the two ends of the first row, so they give the column's x
        // range; the last vertex gives the far y. The ranges are half open, so neighbours sharing
        // an edge do not count a cell twice.
        float x1 = v[0].x, x2 = v[1].x, y1 = v[0].y, y2 = v.back().y;
        if(x1 <= 10 && 10 < x2 && y1 <= 10 && 10 < y2)
            nearspan = y2 - y1;
        for(int x = int(x1); x < int(x2); x++)
            for(int y = int(y1); y < int(y2); y++)
            {
                // Must come before the write, which would otherwise run past the cover array for a
                // stray column.
                ASSERT_TRUE(x >= 0 && x < 512 && y >= 0 && y < 512) << x << " " << y;
                cover[size_t(x) * 512 + size_t(y)]++;
            }
    }
    // the square under the camera is one of 32 << waterlod
    EXPECT_EQ(nearspan, 64.0f);
    int holes = 0, twice = 0;
    for(uint8_t c : cover)
    {
        holes += c == 0;
        twice += c > 1;
    }
    EXPECT_EQ(holes, 0);
    EXPECT_EQ(twice, 0);
    // no larger than 32 << waterlod: never split
    columns.clear();
    placecamera(10, 10, 101);
    unsigned r = liquidlodsquares(0, 0, 100, 64, MAT_WATER);
    EXPECT_EQ(r, 4u);
    // The call drew the columns itself, 64 / 4 = 16 of them, since 4 is below 128.
    EXPECT_EQ(columns.size(), 16u);
}

TEST_F(LiquidGeometry, BorderHeightsAgreeAcrossSquaresAndSteps)
{
    placecamera(0, 0, 500);
    const struct
    {
        // Neighbours with unequal steps: the first two share the edge x = 64, the first and third
        // y = 64, the last two x = 16. A vertex in the middle of a coarse neighbour's edge would
        // show a crack if its height differed.
        int x, y;
        unsigned size, step;
    } squares[] = {{0, 0, 64, 4}, {64, 0, 128, 32}, {0, 64, 16, 1}, {16, 64, 16, 16}};
    for(int32_t t : {0, 77, 1234, 99999})
    {
        gamemillis = t;
        const float border = 100 + 0.4f * liquidborderwave(MAT_WATER) - 1.1f;
        int onborder = 0, moving = 0;
        for(const auto &sq : squares)
        {
            columns.clear();
            liquidwavestrips(sq.step, sq.x, sq.y, 100, sq.size, MAT_WATER);
            const float x2 = float(sq.x) + float(sq.size), y2 = float(sq.y) + float(sq.size);
            for(const std::vector<uint8_t> &col : columns)
                for(const vertexview &v : positions(col, texturestride))
                {
                    // Exact comparison works here because these coordinates are small whole
                    // numbers, which floats hold exactly.
                    if(v.x == float(sq.x) || v.x == x2 || v.y == float(sq.y) || v.y == y2)
                    {
                        EXPECT_EQ(v.h, border) << t << " " << v.x << " " << v.y;
                        onborder++;
                    }
                    else
                        moving += v.h != border;
                }
        }
        // Without this the height checks above would pass if no vertex were found on a border.
        EXPECT_GT(onborder, 0);
        // inside the squares the surface moves
        EXPECT_GT(moving, 0) << t;
    }
}

TEST_F(LiquidGeometry, WavedColourAlphaIsClamped)
{
    // These two settings select vertices of 16 bytes: twelve of position, then red, green, blue
    // and alpha.
    renderpath = 0;
    nowater = 1;
    placecamera(0, 0, 500);
    liquidcolour[0] = 10;
    liquidcolour[1] = 20;
    liquidcolour[2] = 30;
    liquidcolour[3] = 250;
    bool sawclamp = false;
    for(int32_t t = 0; t < 600 && !sawclamp; t += 37)
    {
        gamemillis = t;
        columns.clear();
        liquidwavestrips(4, 0, 0, 100, 64, MAT_WATER);
        // position and colour only
        for(const std::vector<uint8_t> &col : columns)
            for(size_t i = 0; i + 16 <= col.size(); i += 16)
            {
                EXPECT_EQ(col[i + 12], 10);
                // The wave adds to the base alpha of 250. A sum of 260 stored without a clamp
                // would wrap to 4 and fail here.
                EXPECT_GE(col[i + 15], 250);
                sawclamp = sawclamp || col[i + 15] == 255;
            }
    }
    EXPECT_TRUE(sawclamp);
}

TEST_F(LiquidGeometry, FlatQuadsShareTheFirstLayout)
{
    placecamera(0, 0, 500);
    int before = immediatevertcount;
    drawflatliquid(8, 16, 64, 32, 16, MAT_WATER);
    ASSERT_EQ(vertarraydata.count, 4 * texturestride);
    std::vector<uint8_t> bytes(vertarraydata.buf, vertarraydata.buf + vertarraydata.count);
    std::vector<vertexview> v = positions(bytes, texturestride);
    // The corners in order round the quad: x runs from 8 to 8 + 32 and y from 16 to 16 + 16.
    const float want[4][2] = {{8, 16}, {40, 16}, {40, 32}, {8, 32}};
    for(int i = 0; i < 4; i++)
    {
        EXPECT_EQ(v[size_t(i)].x, want[i][0]);
        EXPECT_EQ(v[size_t(i)].y, want[i][1]);
        EXPECT_EQ(v[size_t(i)].h, 64 - 1.1f);
    }
    // lava appended to the water keeps the water's layout: same stride
    drawflatliquid(0, 0, 64, 8, 8, MAT_LAVA);
    EXPECT_EQ(vertarraydata.count, 8 * texturestride);
    drawflatliquid(0, 0, 64, 8, 8, MAT_GLASS);
    EXPECT_EQ(vertarraydata.count, 8 * texturestride);
    EXPECT_EQ(immediatevertcount, before + 8);
    vertarraydata.count = 0;

    // the fixed-function kinds: colour without water textures, projected
    // with the camera below the surface
    renderpath = 0;
    nowater = 1;
    drawflatliquid(0, 0, 64, 8, 8, MAT_WATER);
    EXPECT_EQ(vertarraydata.count, 4 * 16);
    // The first quad in the buffer settles the layout for those appended after it, so the buffer
    // is emptied before each change of kind.
    vertarraydata.count = 0;
    nowater = 0;
    waterreflect = waterrefract = 1;
    placecamera(4, 4, 64 - 1.1f - 2);
    drawflatliquid(0, 0, 64, 8, 8, MAT_WATER);
    EXPECT_EQ(vertarraydata.count, 4 * 24);
    vertarraydata.count = 0;
    // above it both projections
    placecamera(4, 4, 100);
    drawflatliquid(0, 0, 64, 8, 8, MAT_WATER);
    EXPECT_EQ(vertarraydata.count, 4 * 36);
    vertarraydata.count = 0;
}

TEST_F(LiquidGeometry, LavaSurfaceScrollsAndWavesOrLiesFlat)
{
    placecamera(4, 4, 200);
    materialquad q = {};
    q.origin[0] = 0;
    q.origin[1] = 0;
    q.origin[2] = 64;
    q.rsize = q.csize = 16;
    q.material = MAT_LAVA;
    q.orient = 5;
    gamemillis = 3000;
    drawlavasurface(q, 64, 32, 2);
    // The last argument scales the texture size: 8 / (64 * 2) across and 8 / (32 * 2) down. The
    // scroll is the game time in seconds, so 3000 gives 3.
    EXPECT_FLOAT_EQ(lavatexscale[0], 8.0f / 128);
    EXPECT_FLOAT_EQ(lavatexscale[1], 8.0f / 64);
    EXPECT_FLOAT_EQ(lavascroll, 3);
    EXPECT_FALSE(columns.empty());
    EXPECT_EQ(vertarraydata.count, 0);
    columns.clear();
    vertwater = 0;
    drawlavasurface(q, 64, 32, 2);
    EXPECT_TRUE(columns.empty());
    ASSERT_EQ(vertarraydata.count, 4 * texturestride);
    float first[5];
    memcpy(first, vertarraydata.buf, sizeof(first));
    // The fourth float is the first texture coordinate: position 0 plus scroll 3, times 8 / 128,
    // which is 0.1875.
    EXPECT_FLOAT_EQ(first[3], (0 + 3) * 8.0f / 128);
    vertarraydata.count = 0;
    // TearDown does not put this setting back.
    vertwater = 1;
}
