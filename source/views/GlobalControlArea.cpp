/*
 * Holds the engine-wide controls and turns their clicks into changes of the engine's state.
 * buttonClicked does nothing until `editor` is set, then routes the click to a small step method:
 * tempo, pitch and metre reach the processor through the editor, while layout and map mode go to
 * the editor and its MIDI learn controller. The metre buttons cycle through fixed lists by index
 * and end by refreshing the readout. A right press on MIDI Learn passes through mouseDown first,
 * which leaves a flag for the click that follows.
 */
#include "views/GlobalControlArea.h"

#include "engine/TempoAndPitchSteps.h"

#include "engine/MidiLearnController.h"
#include "engine/PluginProcessor.h"
#include "views/ControlBandEditor.h"
#include "views/PanelImages.h"

#include <cmath>
#include <utility>

namespace
{
    // Draws an open line through the points in a 24 by 24 image that starts out transparent. The
    // list needs at least one point, since the first is read unchecked as the start of the path.
    juce::Image globalAreaStrokedIcon (std::initializer_list<juce::Point<float>> points,
                                       juce::PathStrokeType::JointStyle joints)
    {
        juce::Image image (juce::Image::ARGB, 24, 24, true);
        juce::Graphics g (image);
        juce::Path path;
        auto point = points.begin();
        path.startNewSubPath (*point);

        for (++point; point != points.end(); ++point)
            path.lineTo (*point);

        g.setColour (juce::Colours::white);
        g.strokePath (path, juce::PathStrokeType (1.8f, joints, juce::PathStrokeType::rounded));
        return image;
    }

    // Three quadratic curves, each given as control point then end point.
    juce::Image globalAreaWaveIcon (juce::Point<float> start, std::array<juce::Point<float>, 6> curves)
    {
        juce::Image image (juce::Image::ARGB, 24, 24, true);
        juce::Graphics g (image);
        juce::Path path;
        path.startNewSubPath (start);

        // Reads the points in pairs, so the array's size must stay even: `i + 1` is not checked.
        for (size_t i = 0; i < curves.size(); i += 2)
            path.quadraticTo (curves[i], curves[i + 1]);

        g.setColour (juce::Colours::white);
        g.strokePath (path, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        return image;
    }

    // Draws three bars, lying for rows or upright for columns. Each is 4 thick and they start 7
    // apart, which leaves gaps of 3; the length of 19.2 leaves 6.4 free at either end of the 32
    // pixels.
    juce::Image globalAreaBarsIcon (bool rows)
    {
        juce::Image image (juce::Image::ARGB, 32, 32, true);
        juce::Graphics g (image);
        g.setColour (juce::Colours::white);

        for (const float offset : { 7.0f, 14.0f, 21.0f })
        {
            const auto bar = rows ? juce::Rectangle<float> (6.4f, offset, 19.2f, 4.0f)
                                  : juce::Rectangle<float> (offset, 6.4f, 4.0f, 19.2f);
            g.fillRoundedRectangle (bar, 1.5f);
        }

        return image;
    }

    void globalAreaDrawnIcon (CustomButton& button, juce::Image image)
    {
        button.icon = std::move (image);
        button.useIcon = true;
    }

    // Makes items fill their cells and cells fill the grid, and places items row by row, which the
    // item order in resized() relies on.
    void stretchEverything (juce::Grid& grid)
    {
        grid.justifyItems = juce::Grid::JustifyItems::stretch;
        grid.alignItems = juce::Grid::AlignItems::stretch;
        grid.justifyContent = juce::Grid::JustifyContent::stretch;
        grid.alignContent = juce::Grid::AlignContent::stretch;
        grid.autoFlow = juce::Grid::AutoFlow::row;
    }
}

GlobalControlArea::GlobalControlArea()
{
    titleLabel.setText ("Global", juce::dontSendNotification);
    addAndMakeVisible (titleLabel);

    muteAllButton.addListener (this);
    muteAllButton.setTooltip ("Mute all tracks");
    PanelImages::setIcon (muteAllButton, PanelImages::mute);
    addAndMakeVisible (muteAllButton);
    // Start, stop and pause get no listener here, unlike mute and clear: this panel does nothing
    // on their clicks. ControlBandWiring pairs them with the "startAll", "stopAll" and "pauseAll"
    // parameters.
    startAllButton.setTooltip ("Start playing on all tracks");
    PanelImages::setIcon (startAllButton, PanelImages::play);
    addAndMakeVisible (startAllButton);
    stopAllButton.setTooltip ("Stop playing on all tracks");
    PanelImages::setIcon (stopAllButton, PanelImages::stop);
    addAndMakeVisible (stopAllButton);
    clearAllButton.addListener (this);
    clearAllButton.setTooltip ("Clear all tracks");
    PanelImages::setIcon (clearAllButton, PanelImages::clear);
    addAndMakeVisible (clearAllButton);
    pauseAllButton.setTooltip ("Pause all tracks");
    PanelImages::setIcon (pauseAllButton, PanelImages::pause);
    addAndMakeVisible (pauseAllButton);

    tempoDownButton.addListener (this);
    tempoDownButton.setTooltip ("Decrease tempo by 10 BPM");
    // The y axis points down, so the middle point at 18 lies below the ends at 8 and the arrow
    // points down; the tempo up icon is the reverse.
    globalAreaDrawnIcon (tempoDownButton, globalAreaStrokedIcon ({ { 6, 8 }, { 12, 18 }, { 18, 8 } }, juce::PathStrokeType::mitered));
    addAndMakeVisible (tempoDownButton);
    tempoUpButton.addListener (this);
    tempoUpButton.setTooltip ("Increase tempo by 10 BPM");
    globalAreaDrawnIcon (tempoUpButton, globalAreaStrokedIcon ({ { 6, 16 }, { 12, 6 }, { 18, 16 } }, juce::PathStrokeType::mitered));
    addAndMakeVisible (tempoUpButton);

    // These are starting texts only; stepTempo and stepPitch do not write to the two labels.
    setUpReadout (tempoLabel, "120.0");
    setUpReadout (pitchLabel, "0 st");

    pitchDownButton.addListener (this);
    pitchDownButton.setTooltip ("Shift pitch down by 1 semitone");
    globalAreaDrawnIcon (pitchDownButton, globalAreaWaveIcon ({ 3, 8 }, { { { 6, 14 }, { 9, 11 }, { 12, 8 }, { 15, 14 }, { 18, 20 }, { 21, 17 } } }));
    addAndMakeVisible (pitchDownButton);
    pitchUpButton.addListener (this);
    pitchUpButton.setTooltip ("Shift pitch up by 1 semitone");
    globalAreaDrawnIcon (pitchUpButton, globalAreaWaveIcon ({ 3, 16 }, { { { 6, 10 }, { 9, 13 }, { 12, 16 }, { 15, 10 }, { 18, 4 }, { 21, 7 } } }));
    addAndMakeVisible (pitchUpButton);

    midiLearnButton.addListener (this);
    midiLearnButton.setTooltip ("Left-click: enter MIDI map mode. Right-click: manage mappings.");
    // The click flips the toggle state before buttonClicked runs, which is why toggleMidiMapMode
    // has to put the state back when a click must not count.
    midiLearnButton.setClickingTogglesState (true);
    midiLearnButton.excludedFromMidiLearn = true;
    // Sends the button's mouse events to this panel's mouseDown too, since a press on a child does
    // not otherwise reach its parent.
    midiLearnButton.addMouseListener (this, false);
    addAndMakeVisible (midiLearnButton);

    timeSigEmblem = PanelImages::load (PanelImages::timeSignature);
    timeSigCaption.setTooltip ("Time signature");
    timeSigCaption.setInterceptsMouseClicks (true, false);
    addAndMakeVisible (timeSigCaption);

    numeratorStepButton.setTooltip ("Cycle time signature numerator (1-13)");
    subdivisionStepButton.setTooltip ("Cycle subdivision (prime series: 2-31)");
    denominatorStepButton.setTooltip ("Cycle time signature denominator (1, 2, 4, 8, 16)");

    for (auto* button : { &numeratorStepButton, &subdivisionStepButton, &denominatorStepButton })
    {
        button->addListener (this);
        button->setClickingTogglesState (false);
        addAndMakeVisible (*button);
    }

    timeSigLabel.setJustificationType (juce::Justification::centred);
    timeSigLabel.setFont (juce::Font (11.0f));
    // Lets the mouse through to whatever lies beneath the text, whereas the caption above takes
    // the mouse so that its tooltip can appear.
    timeSigLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (timeSigLabel);
    // `editor` is still null here, so the readout comes from the starting indices: numerator index
    // 3 and denominator index 2 give "4/4", and subdivision index 2 gives 5.
    updateTimeSigReadout();

    globalAreaDrawnIcon (layoutRowsButton, globalAreaBarsIcon (true));
    layoutRowsButton.setTooltip ("Horizontal layout - tracks in rows");
    // Rows is the assumed starting layout, as there is no editor to ask yet. chooseLayout changes
    // the pair of toggle states only when the layout really changes.
    layoutRowsButton.setToggleState (true, juce::dontSendNotification);
    layoutRowsButton.addListener (this);
    layoutRowsButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    addAndMakeVisible (layoutRowsButton);
    globalAreaDrawnIcon (layoutColumnsButton, globalAreaBarsIcon (false));
    layoutColumnsButton.setTooltip ("Vertical layout - tracks in columns");
    layoutColumnsButton.setToggleState (false, juce::dontSendNotification);
    layoutColumnsButton.addListener (this);
    layoutColumnsButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    addAndMakeVisible (layoutColumnsButton);
}

GlobalControlArea::~GlobalControlArea()
{
    // Mirrors the addListener calls of the constructor; a button that gains or loses its listener
    // there must change here as well.
    for (auto* button : { &muteAllButton, &clearAllButton, &tempoDownButton, &tempoUpButton, &pitchDownButton,
                          &pitchUpButton, &midiLearnButton, &numeratorStepButton, &subdivisionStepButton,
                          &denominatorStepButton, &layoutRowsButton, &layoutColumnsButton })
        button->removeListener (this);
}

void GlobalControlArea::setUpReadout (juce::Label& label, const juce::String& text)
{
    label.setJustificationType (juce::Justification::centred);
    label.setFont (juce::Font (11.0f));
    label.setText (text, juce::dontSendNotification);
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);
}

void GlobalControlArea::buttonClicked (juce::Button* button)
{
    if (editor == nullptr)
        return;

    // While map mode is on, clicks on the panel's other buttons change nothing here; MIDI Learn is
    // let through because it is the way out of the mode.
    if (button != &midiLearnButton && editor->getMidiLearnController().mapModeActive)
        return;

    // Mute all only has its drawn state reset here; the mute itself is not done by this panel, and
    // ControlBandWiring pairs the button with the "muteAll" parameter.
    if (button == &muteAllButton)
        muteAllButton.setState (juce::Button::buttonNormal);
    else if (button == &clearAllButton)
        editor->toggleClear();
    else if (button == &layoutRowsButton)
        chooseLayout (true);
    else if (button == &layoutColumnsButton)
        chooseLayout (false);
    else if (button == &tempoDownButton || button == &tempoUpButton)
        stepTempo (button == &tempoUpButton);
    else if (button == &pitchDownButton || button == &pitchUpButton)
        stepPitch (button == &pitchUpButton);
    else if (button == &midiLearnButton)
        toggleMidiMapMode();
    else if (button == &numeratorStepButton)
    {
        // The remainder wraps the index: from index 3 the next numerator is 5, and from index 12,
        // which is 13, it goes back to 1.
        numeratorIndex = (numeratorIndex + 1) % static_cast<int> (kTsNumerators.size());
        setNumerator (kTsNumerators[static_cast<size_t> (numeratorIndex)]);
    }
    else if (button == &subdivisionStepButton)
    {
        // Steps through the primes with an index of its own but sets the same numerator. From
        // index 2 the first click gives 7, and the readout becomes "7/4" while the numerator
        // button still shows 4; that button's next click goes on from its own index, to 5.
        subdivisionIndex = (subdivisionIndex + 1) % static_cast<int> (kTsPrimes.size());
        setNumerator (kTsPrimes[static_cast<size_t> (subdivisionIndex)]);
    }
    else if (button == &denominatorStepButton)
    {
        denominatorIndex = (denominatorIndex + 1) % static_cast<int> (kTsDenominators.size());
        setDenominator (kTsDenominators[static_cast<size_t> (denominatorIndex)]);
    }
}

// Runs only from buttonClicked, which has already checked that `editor` is set.
void GlobalControlArea::toggleMidiMapMode()
{
    auto& controller = editor->getMidiLearnController();

    // Reads and clears the flag in one go, so that a later click toggles the mode again.
    if (std::exchange (popupPressOnMidiLearn, false))
    {
        // The swallowed click has already flipped the button, so its state is set back to match
        // the mode, silently.
        midiLearnButton.setToggleState (controller.mapModeActive, juce::dontSendNotification);
        return;
    }

    controller.toggle();
}

// Expects a set `editor`. The new layout is stored before relayoutTracks, which runs even when the
// layout was already the chosen one, so a repeated click still lays the tracks out again.
void GlobalControlArea::chooseLayout (bool horizontal)
{
    if (editor->isHorizontalLayout() != horizontal)
    {
        editor->setHorizontalLayout (horizontal);
        layoutRowsButton.setToggleState (horizontal, juce::dontSendNotification);
        layoutColumnsButton.setToggleState (! horizontal, juce::dontSendNotification);
    }

    editor->relayoutTracks();
}

// Steps from the tempo held in the context, not from the label's text, so a tempo set elsewhere is
// the starting point of the next step.
void GlobalControlArea::stepTempo (bool up)
{
    auto& context = *editor->getProcessor().context;
    context.bpm.store (TempoAndPitchSteps::steppedTempo (context.bpm.load(), up));
}

void GlobalControlArea::stepPitch (bool up)
{
    auto& processor = editor->getProcessor();
    // The audio thread deletes tracks only under this lock.
    const juce::ScopedLock lock (processor.tracks.getLock());

    // The pointer is read after the lock is taken and last used before it is released, so the
    // track cannot be deleted in between. Without an active track the step does nothing.
    if (auto* track = processor.publishedActiveTrack.load())
        track->pitchScale.store (TempoAndPitchSteps::steppedPitchScale (track->pitchScale.load(), up));
}

// Stores the numerator both in the context and in the host position. The context comes first
// because updateTimeSigReadout reads the upper number from there.
void GlobalControlArea::setNumerator (int numerator)
{
    auto& context = *editor->getProcessor().context;
    context.numerator.store (numerator);
    // Starts from the last host position so that its other fields survive, or from an empty one
    // when there is none.
    auto position = context.getHostPosition().orFallback (juce::AudioPlayHead::PositionInfo {});
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, context.denominator.load() });
    context.setHostPosition (position);
    updateTimeSigReadout();
}

// The counterpart of setNumerator. The upper number is taken from the context, so one set by the
// subdivision button is kept: after 7/4, a step from 4 to 8 gives 7/8.
void GlobalControlArea::setDenominator (int denominator)
{
    auto& context = *editor->getProcessor().context;
    context.denominator.store (denominator);
    auto position = context.getHostPosition().orFallback (juce::AudioPlayHead::PositionInfo {});
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { context.numerator.load(), denominator });
    context.setHostPosition (position);
    updateTimeSigReadout();
}

void GlobalControlArea::updateTimeSigReadout()
{
    const auto numerator = kTsNumerators[static_cast<size_t> (numeratorIndex)];
    const auto denominator = kTsDenominators[static_cast<size_t> (denominatorIndex)];
    numeratorStepButton.setButtonText (juce::String (numerator));
    subdivisionStepButton.setButtonText (juce::String (kTsPrimes[static_cast<size_t> (subdivisionIndex)]));
    denominatorStepButton.setButtonText (juce::String (denominator));

    // Two buttons can set the upper number, so neither index alone tells which value holds; the
    // context does. The index serves only until `editor` is set.
    const auto upper = editor != nullptr ? editor->getProcessor().context->numerator.load() : numerator;
    timeSigLabel.setText (juce::String (upper) + "/" + juce::String (denominator), juce::dontSendNotification);
}

void GlobalControlArea::mouseDown (const juce::MouseEvent& event)
{
    // This also receives presses on the panel itself, so the component is checked; ordinary left
    // presses are left to buttonClicked.
    if (event.eventComponent != &midiLearnButton || ! event.mods.isPopupMenu() || editor == nullptr)
        return;

    // Set before the menu opens, so that the click ending this press already finds the flag.
    popupPressOnMidiLearn = true;
    editor->getMidiLearnController().showMenu();
}

void GlobalControlArea::paint (juce::Graphics&)
{
}

void GlobalControlArea::resized()
{
    // Title and gap take no more height than is left, so a tiny panel is handled too. A height of
    // 100 leaves 80 inside the margins, then 61 for the grid after 15 for the title and 4 for the
    // gap.
    auto inner = getLocalBounds().reduced (10);
    inner.setSize (juce::jmax (0, inner.getWidth()), juce::jmax (0, inner.getHeight()));
    titleLabel.setBounds (inner.removeFromTop (juce::jmin (15, inner.getHeight())));
    inner.removeFromTop (juce::jmin (4, inner.getHeight()));

    juce::Grid grid;
    using GridTrack = juce::Grid::TrackInfo;
    using Fr = juce::Grid::Fr;
    grid.templateColumns = { GridTrack (Fr (1)), GridTrack (Fr (1)) };
    // Six rows, the last of double height. With 160 pixels, five gaps take 20 and the remaining
    // 140 are shared by seven parts: five rows of 20 and one of 40.
    grid.templateRows = { GridTrack (Fr (1)), GridTrack (Fr (1)), GridTrack (Fr (1)), GridTrack (Fr (1)), GridTrack (Fr (1)), GridTrack (Fr (2)) };
    grid.columnGap = juce::Grid::Px (4);
    grid.rowGap = juce::Grid::Px (4);
    stretchEverything (grid);
    // The order decides the cells. Ten items fill five rows of two, and MIDI Learn spans both
    // columns of the sixth. The placeholder is never shown; it only receives the bounds of the
    // cell that the two layout buttons share.
    grid.items = { juce::GridItem (muteAllButton), juce::GridItem (startAllButton), juce::GridItem (stopAllButton),
                   juce::GridItem (clearAllButton), juce::GridItem (pauseAllButton), juce::GridItem (layoutPlaceholder),
                   juce::GridItem (tempoDownButton), juce::GridItem (tempoUpButton), juce::GridItem (pitchDownButton),
                   juce::GridItem (pitchUpButton),
                   juce::GridItem (midiLearnButton).withColumn ({ juce::GridItem::Span (2), {} }) };
    grid.performLayout (inner);

    // Can only be read after performLayout has set it. The left button gets half the width rounded
    // down and the right one the rest: 41 pixels become 20 and 21.
    auto cell = layoutPlaceholder.getBounds();
    layoutRowsButton.setBounds (cell.removeFromLeft (cell.getWidth() / 2));
    layoutColumnsButton.setBounds (cell);
}
