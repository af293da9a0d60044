// Ribbon callbacks of the grouping entry: each button opens the grouping page.
function OnAddinLoad(ribbonUI) {
    window.halvraRibbon = ribbonUI;
    return true;
}

function OnAction(control) {
    window.halvraLastAction = control && control.Id;
    return true;
}
