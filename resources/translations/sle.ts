<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BurnCtrlSleClass::BurnCtrlSle</name>
    <message>
        <source>Device opened successfully!
</source>
        <translation>设备打开成功！
</translation>
    </message>
    <message>
        <source>Device opened unsuccessfully!
</source>
        <translation>设备打开失败！
</translation>
    </message>
    <message>
        <source>No reply from the dongle.
</source>
        <translation>适配器无应答。
</translation>
    </message>
    <message>
        <source>The SLE dongle is gone: it was removed.
</source>
        <translation>SLE适配器已不存在：已被拔出。
</translation>
    </message>
    <message>
        <source>The SLE dongle takes no more reports.
</source>
        <translation>SLE适配器不再接收报告。
</translation>
    </message>
    <message>
        <source>The finish command could not be sent to the dongle.
</source>
        <translation>结束命令无法发送到适配器。
</translation>
    </message>
    <message>
        <source>Enable Sle unsuccessfully!
</source>
        <translation>使能 SLE 失败！
</translation>
    </message>
    <message>
        <source>Search device unsuccessfully!
</source>
        <translation>搜索设备失败！
</translation>
    </message>
    <message>
        <source>Device connected successfully!
</source>
        <translation>设备连接成功！
</translation>
    </message>
    <message>
        <source>Device connected unsuccessfully!
</source>
        <translation>设备连接失败！
</translation>
    </message>
    <message>
        <source>Device disconnected successfully!
</source>
        <translation>设备断开成功！
</translation>
    </message>
    <message>
        <source>Device disconnected unsuccessfully!
</source>
        <translation>设备断开失败！
</translation>
    </message>
    <message>
        <source>No image to upgrade.
</source>
        <translation>没有要升级的镜像。
</translation>
    </message>
    <message>
        <source> start upload
</source>
        <translation> 开始上传
</translation>
    </message>
    <message>
        <source> upload successfully
</source>
        <translation> 上传成功
</translation>
    </message>
    <message>
        <source>Upgrading, do not power off! Please wait...
</source>
        <translation>正在升级，请勿断电！请稍候……
</translation>
    </message>
    <message>
        <source>Upgrade successfully!
</source>
        <translation>升级成功！
</translation>
    </message>
    <message>
        <source>Board response timeout!
</source>
        <translation>单板响应超时！
</translation>
    </message>
    <message>
        <source>: the image lies outside the package.
</source>
        <translation>：镜像超出固件包范围。
</translation>
    </message>
    <message>
        <source>: the image lies outside its file.
</source>
        <translation>：镜像超出其文件范围。
</translation>
    </message>
</context>
</TS>
