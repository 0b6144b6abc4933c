#pragma once

#include <vector>

namespace tevrolan {

// A grey picture in floating point: 0 is black, 1 is white. Textures add and blend here before anything is
// rounded to eight bits, so that layered effects do not band.
class Field final
{
public:
    Field() = default;
    Field(int width, int height, float value = 0.0f);

    int width() const { return m_width; }
    int height() const { return m_height; }
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < m_width && y < m_height; }

    float at(int x, int y) const { return m_values[index(x, y)]; }
    float &at(int x, int y) { return m_values[index(x, y)]; }
    // Clamped to the edge, so that filters need no special border case.
    float clampedAt(int x, int y) const;
    float sample(double x, double y) const;

    void fill(float value);
    // Box blur applied three times: close to a Gaussian of the given deviation.
    void blur(double deviation);
    void clamp(float low = 0.0f, float high = 1.0f);
    void blend(const Field &over, const Field &mask);

private:
    int index(int x, int y) const { return y * m_width + x; }
    void boxBlurRows(int radius);
    void boxBlurColumns(int radius);

    int m_width = 0;
    int m_height = 0;
    std::vector<float> m_values;
};

} // namespace tevrolan
