set_tests_properties(FileDropWindow.AFileDroppedOnAStripShowsItsWaveformInTheStripsTile PROPERTIES RUN_SERIAL TRUE)
# They read and set the sizes of their windows on the X server.
set_tests_properties(AppWindow.ItsSmallestSizeShowsTheWholeEditorAtItsSmallest AppWindow.TakesBackASizeForcedOnItFromOutside
                     AppWindow.TakesWhatAWindowManagerGrantsAndKeepsTheLimitFromInside
                     AppWindow.TellsAWindowManagerItsSmallestSizeAfterEveryMoveAndResize
                     AppWindowUnderAWindowManager.IsHeldToTheEditorsSmallestSize PROPERTIES RUN_SERIAL TRUE)
# They press keys through the X server into the window with its focus, and start a window
# manager on the display.
set_tests_properties(ChooserKeysWithoutWindowManager.SaveAsSavesTheTypedNameOnReturnAndNothingOnEscape
                     ChooserKeysUnderAWindowManager.SaveAsSavesTheTypedNameOnReturnAndNothingOnEscape
                     ChooserKeysWithoutWindowManager.OpenOpensTheTypedProjectOnReturnAndKeepsTheProjectOnEscape
                     ChooserKeysUnderAWindowManager.OpenOpensTheTypedProjectOnReturnAndKeepsTheProjectOnEscape
                     PROPERTIES RUN_SERIAL TRUE)
