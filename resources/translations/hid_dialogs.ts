<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>BoardIPConfig</name>
    <message>
        <source>Board IP Config</source>
        <translation>板卡IP配置</translation>
    </message>
    <message>
        <source>IP address:</source>
        <translation>IP地址：</translation>
    </message>
    <message>
        <source>Subnet mask:</source>
        <translation>子网掩码：</translation>
    </message>
    <message>
        <source>Gateway:</source>
        <translation>网关：</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>保存</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>DiaglogJLinkSetting</name>
    <message>
        <source>Select File</source>
        <translation>选择文件</translation>
    </message>
</context>
<context>
    <name>DiaglogUSBSetting</name>
    <message>
        <source>Multiple config</source>
        <translation>多路配置</translation>
    </message>
    <message>
        <source>Multiple burn</source>
        <translation>多路烧录</translation>
    </message>
    <message>
        <source>Total num:</source>
        <translation>总数：</translation>
    </message>
    <message>
        <source>Num per line: </source>
        <translation>每行数量：</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>EarseConfigSetting</name>
    <message>
        <source>Earse config</source>
        <translation>擦除配置</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
</context>
<context>
    <name>MenuSettingsJLink</name>
    <message>
        <source>J-Link config</source>
        <translation>J-Link配置</translation>
    </message>
    <message>
        <source>J-Link path: </source>
        <translation>J-Link路径：</translation>
    </message>
    <message>
        <source>...</source>
        <translation>...</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>确定</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>取消</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>J-Link Settings</source>
        <translation>J-Link设置</translation>
    </message>
    <message>
        <source>USB Setting</source>
        <translation>USB设置</translation>
    </message>
</context>
</TS>
