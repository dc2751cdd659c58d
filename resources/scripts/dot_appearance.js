// Body of an async function with the arguments targetMascot and targetColor, both
// plain strings: opens the Dot's "Customize your dot" dialog, clicks the colour and
// the character or pet, and saves. It returns at once ("USING_OPEN_DLG" or
// "STARTED") and works on in the page; window.__dotUpdateState tells how far it got:
// "starting", then "saved" once Save was clicked and the page shows the saved
// picture (or a while has passed), or "no_dlg" / "no_save".
window.__dotUpdateState = 'starting';
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Polls until fn gives something or the time is up; the page opens its panels and
// dialogs with animations, so a single fixed delay is either too short or too long.
const waitFor = async (fn, ms) => {
  const end = Date.now() + ms;
  for (;;) {
    const found = fn();
    if (found) return found;
    if (Date.now() >= end) return null;
    await sleep(100);
  }
};
const findDialog = () =>
  Array.from(document.querySelectorAll('[role="dialog"]')).find((d) => (d.innerText || '').includes('Customize your dot')) ||
  null;
// Compared as text, never built into a selector.
const byLabel = (root, label) =>
  Array.from(root.querySelectorAll('button[aria-label]')).find((b) => b.getAttribute('aria-label') === label) || null;
const groups = (dlg) => Array.from(dlg.querySelectorAll('[role="group"]'));
const pngSource = () => {
  const img = Array.from(document.querySelectorAll('img')).find((i) =>
    (i.getAttribute('src') || '').startsWith('data:image/png;base64,'));
  return img ? img.getAttribute('src') : '';
};

const selectInDialog = async (dlg) => {
  await waitFor(() => dlg.querySelector('[role="group"]'), 2000);
  groups(dlg).forEach((g) => { g.scrollLeft = 400; });
  await sleep(250);
  if (targetColor) {
    const button = await waitFor(() => byLabel(dlg, targetColor), 1500);
    if (button) button.click();
  }
  if (targetMascot && targetMascot !== 'orb') {
    let button = await waitFor(() => byLabel(dlg, targetMascot), 1000);
    // The rows mount only the buttons in view: walk each from its start to its end.
    for (const g of groups(dlg)) {
      for (let left = 0, steps = 0; !button && steps < 40; steps++) {
        g.scrollLeft = left;
        button = await waitFor(() => byLabel(dlg, targetMascot), 300);
        if (left >= g.scrollWidth - g.clientWidth) break;
        left += Math.max(40, Math.floor(g.clientWidth * 0.75));
      }
      if (button) break;
    }
    if (button) button.click();
  }
  await sleep(1250);
  const save = Array.from(dlg.querySelectorAll('button')).find((b) => (b.innerText || '').trim() === 'Save');
  if (save) {
    const before = pngSource();
    save.click();
    // The page stores the choice first and draws the new picture once that is done;
    // "saved" is told with that picture (the same one again when nothing changed).
    await waitFor(() => pngSource() !== before, 3000);
    const picture = pngSource();
    if (picture) window.__latestDotMascotB64 = picture;
    window.__dotUpdateState = 'saved';
  } else {
    window.__dotUpdateState = 'no_save';
  }
  await sleep(400);
  const close = document.querySelector(
    'button[aria-label*="Close"][aria-label*="profile"], button[data-thread-summary-panel-toggle="true"][aria-pressed="true"]');
  if (close) close.click();
};

const open = findDialog();
if (open) {
  selectInDialog(open);
  return 'USING_OPEN_DLG';
}
const trigger = document.querySelector('button[data-orbit-profile-trigger="true"]');
if (trigger && trigger.getAttribute('aria-pressed') !== 'true' && trigger.getAttribute('data-state') !== 'open') {
  trigger.click();
}
(async () => {
  const change = await waitFor(() => document.querySelector(
    'button[aria-label="Change your dot\u2019s appearance"], button[aria-label*="appearance"]'), 3000);
  if (change) change.click();
  const dlg = await waitFor(findDialog, 4000);
  if (dlg) {
    await selectInDialog(dlg);
  } else {
    window.__dotUpdateState = 'no_dlg';
  }
})();
return 'STARTED';
