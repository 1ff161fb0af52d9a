/*
 * Checks how shader sources are named, loaded and linked, and what a view draws when its shader
 * has no source. The first two tests work on strings alone and need no window. The others build an
 * OpenGLTestRig, stop if it isn't ready, and pass their GL work to its render thread. Linked
 * programs are compared with a hand-written table twice: by what the driver reports and by which
 * handles the Shader object holds.
 */
#include "views/OpenGLComponent.h"
#include "views/OpenGLTestRig.h"
#include "views/OpenGLViewPixels.h"
#include "views/Shader.h"

#include <gtest/gtest.h>

#include <set>

using namespace juce::gl;

namespace
{
std::set<std::string> activeUniformNames (GLuint program)
{
    // Stays 0 if the query fails, so the result is then an empty set.
    GLint count = 0;
    glGetProgramiv (program, GL_ACTIVE_UNIFORMS, &count);
    std::set<std::string> names;

    for (GLint i = 0; i < count; ++i)
    {
        char name[128] {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveUniform (program, (GLuint) i, sizeof (name), &length, &size, &type, name);
        // The length GL returns leaves out the terminating null, so the string holds just the
        // name.
        std::string text (name, (size_t) length);
        // Arrays report their first element.
        if (auto bracket = text.find ('['); bracket != std::string::npos)
            text.resize (bracket);
        // An array reported as "audioSampleData[0]" is stored as "audioSampleData", which lets it
        // match the expected tables.
        names.insert (text);
    }

    return names;
}

// Collects the names whose handle is not null. The list is kept by hand: a handle added to
// Uniforms must be added here too, or the link test won't compare it.
std::set<std::string> handleNames (const Uniforms& u)
{
    const std::pair<const char*, const Uniforms::Handle*> all[] {
        { "totalScope", &u.totalScope }, { "offset", &u.offset },           { "resolution", &u.resolution },
        { "audioSampleData", &u.audioSampleData }, { "tex", &u.tex },       { "windowForLog", &u.windowForLog },
        { "reverse", &u.reverse },       { "origin", &u.origin },           { "downbeat", &u.downbeat },
        { "waveColour", &u.waveColour }, { "bgColour", &u.bgColour },       { "wavesLaid", &u.wavesLaid },
        { "viewBackground", &u.viewBackground },
    };
    std::set<std::string> names;
    for (const auto& [name, handle] : all)
        if (*handle != nullptr)
            names.insert (name);
    return names;
}

// A view of any shader name, as the meter and the flash are.
class ShaderTestView : public OpenGLComponent
{
public:
    explicit ShaderTestView (const char* name) : OpenGLComponent (level, false) { shaderName = name; }
    std::atomic<float> level { 1.0f };
};
} // namespace

TEST (Shader, ResourceNamesDropHyphensAndKeepCapitals)
{
    EXPECT_EQ (Shader::resourceName ("thumbnail-playhead", GL_VERTEX_SHADER), "thumbnailplayhead_vs");
    EXPECT_EQ (Shader::resourceName ("thumbnail-playhead", GL_FRAGMENT_SHADER), "thumbnailplayhead_fs");
    EXPECT_EQ (Shader::resourceName ("meterBar", GL_FRAGMENT_SHADER), "meterBar_fs");
    EXPECT_EQ (Shader::resourceName ("a-b-c", GL_GEOMETRY_SHADER), "abc_fs");
}

TEST (Shader, TextsEndWithANewlineAndUnknownNamesGiveNone)
{
    for (const auto* name : { "circle", "meterBar", "thumbnail-playhead", "thumbnail-wave", "texturedQuad" })
    {
        for (auto type : { GL_VERTEX_SHADER, GL_FRAGMENT_SHADER })
        {
            std::string text = "left over";
            Shader::loadFile (name, text, type);
            ASSERT_FALSE (text.empty()) << name;
            EXPECT_EQ (text.back(), '\n') << name;
            EXPECT_EQ (text.find ('\r'), std::string::npos);
        }
    }

    // Starts non-empty so that the check below proves loadFile clears the text when it finds
    // nothing.
    std::string text = "left over";
    Shader::loadFile ("no-such-shader", text, GL_VERTEX_SHADER);
    EXPECT_TRUE (text.empty());
}

TEST (Shader, EachProgramLinksWithExactlyItsListedUniforms)
{
    OpenGLTestRig rig;
    ASSERT_TRUE (rig.isReady());

    // An empty set has a second meaning here: the program is expected not to link.
    const std::pair<const char*, std::set<std::string>> programs[] {
        { "circle", { "resolution", "offset", "origin", "downbeat", "waveColour" } },
        { "meterBar", { "resolution", "offset", "origin", "waveColour" } },
        { "thumbnail-playhead",
          { "totalScope", "windowForLog", "resolution", "offset", "reverse", "origin", "waveColour", "bgColour", "tex",
            "wavesLaid", "viewBackground" } },
        // Declares totalScope without using it; the 1000 floats fit llvmpipe's uniform space.
        { "thumbnail-wave", { "windowForLog", "resolution", "origin", "waveColour", "audioSampleData" } },
        { "texturedQuad", { "tex" } },
        { "no-such-shader", {} },
    };

    // GL calls need the context current, so shaders are both built and destroyed inside this
    // callback. onGL waits for it to finish, which keeps the captured locals valid.
    rig.onGL ([&] {
        for (const auto& [name, expected] : programs)
        {
            SCOPED_TRACE (name);
            Shader shader (name, rig.context.get());
            GLint linked = 0;
            glGetProgramiv (shader.program->getProgramID(), GL_LINK_STATUS, &linked);
            EXPECT_EQ (linked != 0, ! expected.empty()) << shader.program->getLastError();
            EXPECT_EQ (activeUniformNames (shader.program->getProgramID()), expected);
            EXPECT_EQ (handleNames (*shader.uniforms), expected);
        }

        // Keeps 0 if the uniform is never found, so the final check fails in that case as well.
        GLint arraySize = 0;
        Shader wave ("thumbnail-wave", rig.context.get());
        GLenum type = 0;
        char name[64] {};
        GLint count = 0;
        glGetProgramiv (wave.program->getProgramID(), GL_ACTIVE_UNIFORMS, &count);
        for (GLint i = 0; i < count; ++i)
        {
            GLint size = 0;
            glGetActiveUniform (wave.program->getProgramID(), (GLuint) i, sizeof (name), nullptr, &size, &type, name);
            // Compares only the start of the name, because the driver may add "[0]" to an array.
            // The size it gives is the number of elements, not bytes.
            if (std::string (name).rfind ("audioSampleData", 0) == 0)
                arraySize = size;
        }
        EXPECT_EQ (arraySize, 1000);
    });
}

TEST (Shader, AViewWithAnUnknownShaderDrawsOnlyItsBackground)
{
    OpenGLTestRig rig;
    ASSERT_TRUE (rig.isReady());

    // Declared after the rig, so it is destroyed first, while the window and context still exist.
    ShaderTestView view ("no-such-shader");
    view.openGLContext = rig.context;
    rig.window.addAndMakeVisible (view);
    view.setBounds (20, 20, 100, 100);

    // Clearing to red, unlike the default background, shows which pixels the view painted.
    const auto pixels = rig.drawAndRead ([&] {
        view.init();
        EXPECT_TRUE (view.hasShader());
        view.renderOpenGL();
    }, juce::Colours::red);

    // Device rectangle x 20..120, y 300 - 120 = 180..280.
    for (auto [x, y] : { std::pair { 20, 180 }, { 70, 230 }, { 119, 279 } })
        EXPECT_TRUE (ViewPixels::near (rig.at (pixels, x, y), ViewPixels::rgbOf (OpenGLComponent::defaultBackground)));
    // One pixel past the right edge at x = 120, so red here means the fill kept within the view's
    // bounds.
    EXPECT_TRUE (ViewPixels::near (rig.at (pixels, 121, 230), { 1.0f, 0.0f, 0.0f }));

    // Called by hand on the render thread, since the rig's own renderer is idle and doesn't pass
    // the closing on to the view.
    rig.onGL ([&] { view.openGLContextClosing(); });
}
