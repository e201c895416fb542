#pragma once

// The names and defaults of the settings keys, as lists for Settings.h: each
// list calls X once per key, so the record's members and the reading and
// writing code come from one place. The member names are the key names.

// Boolean keys: X(name, default).
#define QUAVERLY_BOOL_SETTINGS(X) \
    X(showBrowser, true) \
    X(showRack, true) \
    X(skipBypassedModules, true) \
    X(disableMemoryPaging, true) \
    X(showSampleNames, true) \
    X(autoSelectGroups, true) \
    X(showCrossfades, true) \
    X(catchHostKeyboard, true) \
    X(showMultisBrowserFiles, true) \
    X(showInstBrowserFiles, true) \
    X(showBanksBrowserFiles, true) \
    X(showSamplesBrowserFiles, true) \
    X(showInstBrowserFav, true) \
    X(showMultisBrowserFav, true) \
    X(showBanksBrowserFav, true) \
    X(showSamplesBrowserFav, true) \
    X(insertsVisible, true) \
    X(showMappingOnMasterKB, true) \
    X(qsScanInstruments, true) \
    X(qsScanBanks, true) \
    X(qsScanMultis, true) \
    X(importMapBulkSamples, true) \
    X(enableDefaultClick, true) \
    X(showNetworkDrivesInBrowser, true) \
    X(showFilesBeforeFoldersInBrowser, true) \
    X(showForeignFormatsInBrowser, true) \
    X(autoCombineImportedSamples, true) \
    X(doubleClickOnSampleCreatesInstrument, true) \
    X(bypassFilterGiga, true) \
    X(autoEnableFX, true) \
    X(multiProcessorSupport, true) \
    X(showKeyboardMapping, true) \
    X(saveDlgAbsolutePaths, true) \
    X(sliceDlgCreateEnv, true) \
    X(sliceDlgSaveMIDI, true) \
    X(sampleSearchFav, true) \
    X(sampleSearchFiles1, true) \
    X(sampleSearchFiles3, true) \
    X(autoMoveRootKey, true) \
    X(browserView1_InfoVisible, true) \
    X(browserView2_InfoVisible, true) \
    X(browserView3_InfoVisible, true) \
    X(qsxEasyMode, true) \
    X(activateQSXOnLoad_Zamper, true) \
    X(activateQSXOnLoad_Giga, true) \
    X(activateQSXOnLoad_Halion, true) \
    X(cloneNewGroup, true) \
    X(mapEditAutoSelectGroups, true) \
    X(keyFollow, true) \
    X(localOff, false) \
    X(useStdCCs, false) \
    X(keepZ1MIDIChannel, false) \
    X(disableOSDiskCache, false) \
    X(unwindAutomationIDs, false) \
    X(catchHostMouseWheel, false) \
    X(lockEditor, false) \
    X(outputsVisible, false) \
    X(masterVisible, false) \
    X(keyboardVisible, false) \
    X(qsScanSamples, false) \
    X(useKBForMIDI, false) \
    X(loadPatchesPurged, false) \
    X(importLimitFNames31, false) \
    X(importDistKeySW, false) \
    X(importWriteAbsPaths, false) \
    X(importSamplesAsAIF, false) \
    X(importPreV2ForceQSX, false) \
    X(useLog2Zoom, false) \
    X(useLargeBrowserFont, false) \
    X(showRemovableDrivesInBrowser, false) \
    X(startWithStructureView, false) \
    X(seekRemovableMedia, false) \
    X(useSampleIconForAudition, false) \
    X(autoMuteNewInstrument, false) \
    X(sliceDlgSetStartCtit, false) \
    X(sliceDlgSetIntOnly, false) \
    X(sampleSearchFiles2, false) \
    X(sampleSearchManual, false) \
    X(sampleSearchInteractive, false) \
    X(activateQSXOnLoad_Thumpa, false) \
    X(activateQSXOnLoad_AKAI, false) \
    X(activateQSXOnLoad_SF2, false) \
    X(activateQSXOnLoad_LM4, false) \
    X(activateQSXOnLoad_EXS, false) \
    X(latchMidiMode, false)

// Integer keys taken as stored: X(name, default).
#define QUAVERLY_INT_SETTINGS(X) \
    X(searchIdxFavSearch, 2) \
    X(viewModeBrowserFav, -1) \
    X(numLibraryNotifications, 3) \
    X(flatViewBrowserFav, 0) \
    X(kbForMIDIVelo, 100) \
    X(saveDlgMode, 1) \
    X(sliceDlgMappingBaseKey, 36) \
    X(sliceDlgMeasureNom, 4) \
    X(sliceDlgMeasureDenom, 4) \
    X(sampleSearchFiles1Location, 0) \
    X(sampleSearchFiles2Location, 3) \
    X(sampleSearchFiles3Location, 4) \
    X(idxCurOptionPane, 1) \
    X(widthFBColumn1, 113) \
    X(widthFBColumn2, 52) \
    X(widthFBColumn3, 36) \
    X(widthGLColumn1, 113) \
    X(widthGLColumn2, 52) \
    X(widthZLColumn1, 95) \
    X(widthZLColumn2, 36) \
    X(widthZLColumn3, 36) \
    X(widthZLColumn4, 36) \
    X(widthMLColumn1, 100) \
    X(widthMLColumn2, 50) \
    X(widthMLColumn3, 40) \
    X(widthVLColumn1, 80) \
    X(widthVLColumn2, 40) \
    X(widthVLColumn3, 40) \
    X(widthVLColumn4, 40) \
    X(widthVLColumn5, 40) \
    X(widthVLColumn6, 40) \
    X(defaultRootKey, 60) \
    X(mapEditMapMode, 0) \
    X(qsxChannelSlotSize, 122880) \
    X(qsxNumChannelSlots, 1024) \
    X(qsxEasyModeMem, 62914560) \
    X(cpuThrottleThreshold, 100) \
    X(pedalMode, 4) \
    X(soloMode, 0) \
    X(previewVolume, 0) \
    X(defaultVolume, 600) \
    X(numVoicesQSX, 32) \
    X(bufferSizeQSX, 196608) \
    X(bufferSizeVoiceQSX, 0)

// Integer keys clamped to a range on reading: X(name, default, low, high).
#define QUAVERLY_RANGED_INT_SETTINGS(X) \
    X(midiChannelAssignment, 0, 0, 1) \
    X(tabIdxInstProperties, 0, 0, 3) \
    X(refTone, 69, 24, 120) \
    X(masterTempo, 120000, 20000, 400000) \
    X(fontSize, 0, 0, 1) \
    X(searchDBScope, 0, 0, 2) \
    X(lastViewSize, 0, 0, 2) \
    X(lastViewSizeMapPopup, 0, 0, 2) \
    X(lastViewSizeSamplePopup, 0, 0, 2) \
    X(lastBrowserView, 0, 0, 4) \
    X(lastBrowserView3SubItem, 1, 0, 2) \
    X(lastBrowserView3SubSubItem_1, 0, 0, 3) \
    X(lastBrowserView3SubSubItem_2, 0, 0, 3) \
    X(kbOffsetOct, 2, 0, 3) \
    X(width_A, 908, 908, 1600) \
    X(width_B, 1024, 908, 1600) \
    X(width_C, 1280, 908, 1600) \
    X(height_A, 640, 640, 1200) \
    X(height_B, 740, 640, 1200) \
    X(height_C, 1000, 640, 1200) \
    X(mapPopupWidth_A, 633, 619, 1600) \
    X(mapPopupWidth_B, 800, 619, 1600) \
    X(mapPopupWidth_C, 1024, 619, 1600) \
    X(mapPopupHeight_A, 353, 353, 1200) \
    X(mapPopupHeight_B, 600, 353, 1200) \
    X(mapPopupHeight_C, 700, 353, 1200) \
    X(samplePopupWidth_A, 619, 619, 1600) \
    X(samplePopupWidth_B, 800, 619, 1600) \
    X(samplePopupWidth_C, 1024, 619, 1600) \
    X(samplePopupHeight_A, 364, 364, 1200) \
    X(samplePopupHeight_B, 600, 364, 1200) \
    X(samplePopupHeight_C, 700, 364, 1200)
