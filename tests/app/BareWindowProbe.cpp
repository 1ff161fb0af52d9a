#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_opengl/juce_opengl.h>

#include <X11/Xlib.h>

#include <cstdio>
#include <ctime>

// What the framework alone costs with the window idle: a 1300 x 800 window with an attached
// OpenGL context that draws nothing unless asked, a component with a tooltip under the pointer
// and the tooltip window, over 20 s shown and 10 s unmapped: the floor below which no change to
// the app's own code can bring its idle figures.
namespace BareWindowProbe
{
    double processCpuSeconds()
    {
        timespec time {};
        clock_gettime (CLOCK_PROCESS_CPUTIME_ID, &time);
        return (double) time.tv_sec + (double) time.tv_nsec * 1.0e-9;
    }

    struct NothingRenderer : juce::OpenGLRenderer
    {
        void newOpenGLContextCreated() override {}
        void renderOpenGL() override {}
        void openGLContextClosing() override {}
    };

    struct Content : juce::Component
    {
        Content()
        {
            label.setText ("120.0 bpm", juce::dontSendNotification);
            label.setTooltip ("Tempo");
            addAndMakeVisible (label);
            setSize (1300, 800);
        }

        void resized() override { label.setBounds (getLocalBounds()); }

        juce::Label label;
    };

    struct Window : juce::DocumentWindow
    {
        Window() : juce::DocumentWindow ("probe", juce::Colours::black, juce::DocumentWindow::allButtons)
        {
            setContentOwned (new Content(), true);
            context.setRenderer (&renderer);
            context.setContinuousRepainting (false);
            context.attachTo (*getContentComponent());
            setTopLeftPosition (50, 50);
            setVisible (true);
        }

        ~Window() override { context.detach(); }

        NothingRenderer renderer;
        juce::OpenGLContext context;
    };

    // As a window manager minimises a window: on a connection of its own, so the framework only
    // hears of it from the server.
    void unmapFromOutside (::Window window)
    {
        auto* display = XOpenDisplay (nullptr);

        if (display == nullptr)
            return;

        XUnmapWindow (display, window);
        XSync (display, False);
        XCloseDisplay (display);
    }
}

// Each step of the measurement waits on the message thread's own loop, as the app runs.
class BareWindowProbeApp : public juce::JUCEApplication, private juce::Timer
{
public:
    const juce::String getApplicationName() override { return "KavrelBareWindowProbe"; }
    const juce::String getApplicationVersion() override { return "1"; }

    void initialise (const juce::String&) override
    {
        window = std::make_unique<BareWindowProbe::Window>();
        startTimer (settleMs);
    }

    void shutdown() override
    {
        stopTimer();
        window.reset();
    }

private:
    static constexpr int settleMs = 5000;
    static constexpr int shownMs = 20000;
    static constexpr int unmappedMs = 10000;

    void timerCallback() override
    {
        using BareWindowProbe::processCpuSeconds;

        switch (step++)
        {
            case 0:
                startCpu = processCpuSeconds();
                startTimer (shownMs);
                break;
            case 1:
                shown = 100.0 * (processCpuSeconds() - startCpu) * 1000.0 / shownMs;
                BareWindowProbe::unmapFromOutside ((::Window) (juce::pointer_sized_uint) window->getPeer()->getNativeHandle());
                startTimer (settleMs);
                break;
            case 2:
                startCpu = processCpuSeconds();
                startTimer (unmappedMs);
                break;
            default:
                report (100.0 * (processCpuSeconds() - startCpu) * 1000.0 / unmappedMs);
                stopTimer();
                quit();
                break;
        }
    }

    void report (double unmapped) const
    {
        std::printf ("the framework alone, a bare idle window: shown %.1f %%, unmapped %.1f %% of one core\n", shown, unmapped);
        std::fflush (stdout);
    }

    int step = 0;
    double startCpu = 0.0, shown = 0.0;
    juce::TooltipWindow tooltips;
    std::unique_ptr<BareWindowProbe::Window> window;
};

// The plug-in's build definitions leave out the framework's own main.
int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = [] () -> juce::JUCEApplicationBase* { return new BareWindowProbeApp(); };
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
