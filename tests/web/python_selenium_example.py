#!/usr/bin/python3
# An incoming call in the demo web app from Python, with Debian's
# python3-selenium and WebKit's WebDriver driver: the caller's name typed into
# the page, the call answered on the system call screen and hung up in the
# page. SOFTPHONE names the program, SOFTPHONE_WEB_DIR the web app.
import os
import tempfile

from selenium import webdriver
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

softphone = os.path.abspath(os.environ.get('SOFTPHONE', 'build/app/softphone'))
web_dir = os.path.abspath(os.environ.get('SOFTPHONE_WEB_DIR', 'web'))

with tempfile.TemporaryDirectory(prefix='softphone-data-') as data_dir:
    options = webdriver.WebKitGTKOptions()
    options.set_capability('browserName', 'softphone')
    options.binary_location = softphone
    for argument in ['--webdriver', '--headless', '--automation', '--web-dir', web_dir, '--data-dir', data_dir]:
        options.add_argument(argument)
    # Starts the driver on a free port, and stops it at quit().
    driver = webdriver.WebKitGTK(executable_path='/usr/bin/WebKitWebDriver', options=options)
    try:
        def shows(element_id, text):
            WebDriverWait(driver, 10).until(lambda d: d.find_element(By.ID, element_id).text == text)

        # The phone's user, on the system call screen.
        def system_call_screen(method, *args):
            return driver.execute_async_script(
                'const [name, options, done] = arguments;'
                'window.systemCallScreen[name](...options).then(done, (error) => done({rejected: String(error)}));',
                method, list(args))

        driver.find_element(By.CSS_SELECTOR, '.incoming summary').click()
        name = driver.find_element(By.ID, 'caller-name')
        name.clear()
        name.send_keys('Grace Hopper')
        driver.find_element(By.ID, 'incoming').click()
        shows('call-title', 'Incoming call from Grace Hopper')
        assert system_call_screen('answer') == {'success': True}
        shows('call-title', 'In call with Grace Hopper')
        shows('audio-flag', 'callKitAudioSessionActive: true')

        driver.find_element(By.ID, 'hangup').click()
        shows('call-title', 'No call')
        shows('audio-flag', 'callKitAudioSessionActive: false')
        calls = system_call_screen('state')['calls']
        assert [call['status'] for call in calls] == ['ended'], calls
    finally:
        driver.quit()  # ends the program, then the driver
print('an incoming call, answered on the system call screen and hung up in the page: ok')
