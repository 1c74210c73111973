# Calls in the demo web app, on the fixtures of conftest.py.
import json

import pytest
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

from conftest import SystemCallScreenRejected


def shows(driver, element_id, text):
    WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, element_id).text == text)


def test_an_incoming_call_answered_on_the_system_call_screen(app):
    driver = app.driver
    driver.find_element(By.CSS_SELECTOR, '.incoming summary').click()
    name = driver.find_element(By.ID, 'caller-name')
    name.clear()
    name.send_keys('Grace Hopper')
    driver.find_element(By.ID, 'incoming').click()
    shows(driver, 'call-title', 'Incoming call from Grace Hopper')
    assert app.call_screen('answer') == {'success': True}
    shows(driver, 'call-title', 'In call with Grace Hopper')
    shows(driver, 'audio-flag', 'callKitAudioSessionActive: true')
    driver.find_element(By.ID, 'hangup').click()
    shows(driver, 'call-title', 'No call')
    assert [call['status'] for call in app.call_screen('state')['calls']] == ['ended']


def test_a_dialled_call_ended_on_the_system_call_screen(app):
    driver = app.driver
    driver.find_element(By.ID, 'number').send_keys('5550123')
    driver.find_element(By.ID, 'call').click()
    shows(driver, 'call-title', 'In call with 5550123')
    app.call_screen('end')
    shows(driver, 'call-title', 'No call')
    shows(driver, 'audio-flag', 'callKitAudioSessionActive: false')


def test_what_the_phone_refuses_is_an_exception(app):
    with pytest.raises(SystemCallScreenRejected, match='^No call is in progress$'):
        app.call_screen('answer')


def test_a_failure_keeps_the_pages_and_the_runs_evidence(app, tmp_path):
    app.driver.execute_script("console.log('kept for the evidence')")
    folder = app.keep_evidence(tmp_path / 'evidence')
    assert sorted(path.name for path in folder.iterdir()) == [
        'console.json', 'page.png', 'timeline.html', 'timeline.jsonl', 'windows.png']
    for picture in ['page.png', 'windows.png']:
        assert (folder / picture).read_bytes()[:8] == b'\x89PNG\r\n\x1a\n', picture
    assert {'level': 'log', 'line': 'kept for the evidence'} in json.loads((folder / 'console.json').read_text())
    events = [json.loads(line) for line in (folder / 'timeline.jsonl').read_text().splitlines()]
    assert {'kind': 'console', 'line': 'kept for the evidence'} in [
        {key: event.get(key) for key in ('kind', 'line')} for event in events]
    assert 'kept for the evidence' in (folder / 'timeline.html').read_text()
