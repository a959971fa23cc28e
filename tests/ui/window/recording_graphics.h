#pragma once

// A graphics object that draws nothing and records what it was asked to draw: a window of
// 1000 x 500 pixels with a font cell of 10 x 20, and a clipboard.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ui/GraphicalObject.h"

class RecordingGraphics : public TavikGraphics {
public:
    struct Text {
        std::string text;
        FloatRect rect;
        TextStyle style;
    };
    std::mutex m;
    std::vector<FloatRect> fills;
    std::vector<Text> texts;
    std::atomic<int> presents{0};
    std::string clipboard;
    int cursor = -1;

    unsigned wndWidth() const override { return 1000; }
    unsigned wndHeight() const override { return 500; }
    float charWidth() const override { return 10.0f; }
    float lineHeight() const override { return 20.0f; }
    void FillRectangle(const FloatRect& rect, FLT4) override
    {
        std::lock_guard<std::mutex> lock(m);
        fills.push_back(rect);
    }
    void DrawFormattedText(const std::string& text, const FloatRect& rect, const TextStyle& style) override
    {
        std::lock_guard<std::mutex> lock(m);
        texts.push_back({text, rect, style});
    }
    void Present() override { presents++; }
    std::string GetClipboardText() override { return clipboard; }
    void CopyTextToClipboard(const std::string& text) override { clipboard = text; }
    void SetCursor(int c) override { cursor = c; }

    void clear()
    {
        std::lock_guard<std::mutex> lock(m);
        fills.clear();
        texts.clear();
        presents = 0;
    }
    // the texts drawn, in order
    std::vector<std::string> drawn() const
    {
        std::vector<std::string> out;
        for (const auto& t : texts) out.push_back(t.text);
        return out;
    }
    bool drew(const std::string& text) const
    {
        for (const auto& t : texts)
            if (t.text == text) return true;
        return false;
    }
};

// Makes a recording graphics object the process-wide one for the scope of a test.
class FakeGraphicsScope : public GraphicalObject {
public:
    RecordingGraphics* g = nullptr;
    FakeGraphicsScope()
    {
        auto made = std::make_unique<RecordingGraphics>();
        g = made.get();
        ownsGraphics = adopt_graphics_object(std::move(made));
        if (!ownsGraphics) g = nullptr;
    }
};
