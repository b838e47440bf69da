import { test } from 'node:test';
import assert from 'node:assert/strict';
import { refusedKey } from '../../server/web/keys.js';

test('the hot-key lock refuses chords and function keys but never the zoom keys', () => {
  const cases = [
    [{ key: 'F12' }, true],
    [{ key: 'u', ctrlKey: true }, true],
    [{ key: 'I', ctrlKey: true, shiftKey: true }, true],
    [{ key: 'c', ctrlKey: true }, true],
    [{ key: 'Tab', altKey: true }, true],
    [{ key: 'ContextMenu' }, true],
    [{ key: '+', ctrlKey: true }, false],
    [{ key: '=', ctrlKey: true }, false],
    [{ key: '-', ctrlKey: true }, false],
    [{ key: '0', ctrlKey: true }, false],
    [{ key: '0', metaKey: true }, false],
    [{ key: '0', ctrlKey: true, altKey: true }, true],
    [{ key: 'a' }, false],
    [{ key: 'Enter' }, false],
    [{ key: 'Backspace' }, false],
    [{ key: 'Process', ctrlKey: true }, false],
    [{ key: 'u', ctrlKey: true, isComposing: true }, false],
  ];
  for (const [e, refused] of cases) assert.equal(refusedKey(e), refused, JSON.stringify(e));
});
